#pragma once

#include <QFrame>

class QPropertyAnimation;
class QVBoxLayout;

// A panel that slides in over the room screen from its left or right edge.
// It is a child of the screen and keeps to the screen's height.
class SidePanel : public QFrame
{
    Q_OBJECT
public:
    enum class Edge
    {
        Left,
        Right
    };

    SidePanel(Edge edge, bool chinese, QWidget *screen);

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // Puts the panel where it belongs for the screen's current size.
    void place();
    QVBoxLayout *contentLayout() const { return m_content; }

Q_SIGNALS:
    // The panel's close control or Escape.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // While open, Tab goes round the panel's own controls: the ones under it
    // are hidden from sight and must be hidden from the keyboard too.
    bool focusNextPrevChild(bool next) override;

private:
    QPoint openPosition() const;
    QPoint closedPosition() const;
    int panelWidth() const;

    Edge m_edge;
    bool m_open = false;
    QVBoxLayout *m_content;
    QPropertyAnimation *m_slide;
};
