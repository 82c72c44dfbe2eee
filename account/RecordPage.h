#pragma once

#include "api/Json.h"
#include "app/Page.h"

// Stands in for a screen that is not installed: shows the record it was
// opened with, read-only, and closes with nothing.
class RecordPage : public Page
{
    Q_OBJECT
public:
    RecordPage(const QString &englishTitle, const QString &chineseTitle, const Json &record,
               QWidget *parent = nullptr);

    const Json &record() const { return m_record; }

private:
    Json m_record;
};
