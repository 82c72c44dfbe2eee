#pragma once

#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>

class BriefMarkdownView;
class BusyIndicator;
class IconButton;
class QPlainTextEdit;
class QStackedWidget;
class QVBoxLayout;

// A full screen editor for one markdown text (a brief or minutes) with a
// rendered preview and uploads of images and files to the file server. It
// finishes with the text (QString) on "Save Draft" and with nothing when the
// user leaves by the back control; it saves nothing itself.
class MarkdownEditorPage : public Page
{
    Q_OBJECT
public:
    MarkdownEditorPage(const QString &title, const QString &text, QWidget *parent = nullptr);

    enum class UploadKind
    {
        Image,
        File
    };

    // Inserts at the selection's start (keeping any selected text), or at the
    // end when the editor has no cursor yet; the cursor ends up after it.
    void insertAtCursor(const QString &link);

    QString markdownText() const;
    bool isLoadingFileServer() const { return m_loadingFileServer; }
    QString fileServerAddress() const { return m_fileServerAddress; }
    bool isUploading(UploadKind kind) const;
    bool isPreviewing() const { return m_previewing; }
    QPlainTextEdit *editor() const { return m_editor; }
    BriefMarkdownView *preview() const { return m_preview; }

    // The link text for a picked path: the part after the last "/" or "\".
    static QString uploadName(const QString &path);

protected:
    void onFirstFrame() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> loadFileServer();
    QCoro::Task<> upload(UploadKind kind);
    QCoro::Task<QString> pickFile(UploadKind kind);
    void setUploading(UploadKind kind, bool uploading);
    void togglePreview();
    void updateControls();

    bool m_loadingFileServer = true;
    bool m_uploadingImage = false;
    bool m_uploadingFile = false;
    bool m_previewing = false;
    // Whether the user (or an insertion) has put a cursor in the editor.
    bool m_cursorPlaced = false;
    QString m_fileServerAddress;

    QPlainTextEdit *m_editor;
    BriefMarkdownView *m_preview;
    QStackedWidget *m_modes;
    QVBoxLayout *m_uploads;
    IconButton *m_uploadImage;
    BusyIndicator *m_uploadImageBusy;
    IconButton *m_uploadFile;
    BusyIndicator *m_uploadFileBusy;
    IconButton *m_mode;
    IconButton *m_save;
};
