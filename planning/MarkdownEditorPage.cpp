/*
 * Edits a markdown text, previews it, and uploads files whose links are inserted into it. The
 * editor holds the only authoritative text; the preview is rendered from it on demand, and saving
 * passes it to finish(). Uploads wait until loadFileServer() has stored the server address, then
 * run through picking, reading, sending and inserting. An image and a file upload may run side by
 * side, as each kind has its own flag, and updateControls() derives the app bar from those flags.
 * The coroutines hold guarded pointers, because the page, the dialog or a progress row can vanish
 * while they are suspended.
 */
#include "planning/MarkdownEditorPage.h"

#include "api/ApiOperations.h"
#include "api/UploadMonitor.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/DialogRun.h"
#include "app/widgets/IconButton.h"
#include "planning/BriefMarkdownView.h"
#include "planning/UploadProgressRow.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedSize(1, 22);
    // A palette role instead of a fixed colour, so that the line suits a light or a dark theme.
    line->setStyleSheet(QStringLiteral("background: palette(mid);"));
    return line;
}

// Read in slices with a turn of the event loop between them, so that a large
// file does not freeze the screen.
QCoro::Task<QByteArray> readFileBytes(QString path, QPointer<QObject> owner)
{
    // The path and the owner are taken by value: the coroutine keeps its own copies while it is
    // suspended, when the caller's variables may be gone.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"FileSystemException: " % file.errorString() % u", path = '" % path %
                       u'\'');
    // A 10 MiB file is read as 4, 4 and 2 MiB, with two turns of the event loop between the
    // slices.
    constexpr qint64 slice = 4 * 1024 * 1024;
    QByteArray bytes;
    // Reserving the full size up front saves the growing array from being reallocated and copied
    // as slices arrive.
    if (file.size() > 0)
        bytes.reserve(file.size());
    while (!file.atEnd()) {
        const QByteArray part = file.read(slice);
        // An empty slice alone does not prove a failure, so the file's error state decides.
        if (part.isEmpty() && file.error() != QFileDevice::NoError)
            throw AppError(u"FileSystemException: " % file.errorString() % u", path = '" % path %
                           u'\'');
        bytes += part;
        if (!file.atEnd())
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The owner is the upload's progress row. Once it is gone nobody wants the bytes, and
        // upload() ends on this exception without showing an error.
        if (!owner)
            throw UploadCancelled();
    }
    co_return bytes;
}

// Brackets and backslashes in a file name would end the link text early.
QString escapedLinkText(const QString &name)
{
    // A name such as a[1].png comes out as a\[1\].png.
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'[' || c == u']' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

// The labels use this->text because the parameter named text hides the page's method of that name.
MarkdownEditorPage::MarkdownEditorPage(const QString &title, const QString &text, QWidget *parent)
    : Page(parent), m_editor(new QPlainTextEdit(this)), m_preview(new BriefMarkdownView(this)),
      m_modes(new QStackedWidget(this)), m_uploads(new QVBoxLayout),
      m_uploadImage(new IconButton(
          QStringLiteral("uploadImageButton"), QStringLiteral("image"),
          this->text(QStringLiteral("Upload image"), QStringLiteral("上传图片")), this)),
      m_uploadImageBusy(new BusyIndicator(20, this)),
      m_uploadFile(new IconButton(
          QStringLiteral("uploadFileButton"), QStringLiteral("attach"),
          this->text(QStringLiteral("Upload file"), QStringLiteral("上传文件")), this)),
      m_uploadFileBusy(new BusyIndicator(20, this)),
      m_mode(new IconButton(QStringLiteral("modeButton"), QStringLiteral("preview"),
                            this->text(QStringLiteral("Preview"), QStringLiteral("预览")), this)),
      m_save(new IconButton(QStringLiteral("saveDraftButton"), QStringLiteral("save"),
                            this->text(QStringLiteral("Save Draft"), QStringLiteral("保存草稿")),
                            this))
{
    setObjectName(QStringLiteral("markdownEditorPage"));
    setTitle(title);

    m_uploadImageBusy->setObjectName(QStringLiteral("uploadImageBusy"));
    m_uploadFileBusy->setObjectName(QStringLiteral("uploadFileBusy"));
    addAppBarAction(m_uploadImage);
    addAppBarAction(m_uploadImageBusy);
    addAppBarAction(m_uploadFile);
    addAppBarAction(m_uploadFileBusy);
    addAppBarAction(divider(this));
    addAppBarAction(m_mode);
    addAppBarAction(divider(this));
    addAppBarAction(m_save);

    m_editor->setObjectName(QStringLiteral("markdownEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; border-radius: 0; }"));
    m_editor->setPlaceholderText(QStringLiteral("Enjoy markdown."));
    m_editor->setAccessibleName(title);
    // Tab moves on to the next control instead of typing a tab character, so keyboard users can
    // leave the editor.
    m_editor->setTabChangesFocus(true);
    m_editor->setPlainText(text);
    // Lets eventFilter() see the editor's first focus and place the cursor then.
    m_editor->installEventFilter(this);
    // Only now: setting the opening text moved the cursor, not the user.
    connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { m_cursorPlaced = true; });
    connect(m_editor, &QPlainTextEdit::selectionChanged, this, [this] { m_cursorPlaced = true; });

    m_preview->setObjectName(QStringLiteral("markdownPreview"));
    m_preview->setAccessibleName(this->text(QStringLiteral("Preview"), QStringLiteral("预览")));
    m_modes->addWidget(m_editor);
    m_modes->addWidget(m_preview);

    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->setSpacing(0);
    m_uploads->setContentsMargins(0, 0, 0, 0);
    m_uploads->setSpacing(0);
    // Progress rows are added here, above the text. The layout takes no height while it is empty.
    bodyLayout()->addLayout(m_uploads);
    bodyLayout()->addWidget(m_modes, 1);
    setFirstFocus(m_editor);

    connect(m_uploadImage, &IconButton::clicked, this,
            [this] { launch(upload(UploadKind::Image), this, &notices()); });
    connect(m_uploadFile, &IconButton::clicked, this,
            [this] { launch(upload(UploadKind::File), this, &notices()); });
    connect(m_mode, &IconButton::clicked, this, &MarkdownEditorPage::togglePreview);
    // Reads the editor even while the preview is showing, so the newest text is saved in either
    // mode.
    connect(m_save, &IconButton::clicked, this, [this] { finish(QVariant(markdownText())); });

    // loadFileServer() ends this once the address has arrived.
    setAppBarBusy(true);
    updateControls();
}

QString MarkdownEditorPage::markdownText() const
{
    return m_editor->toPlainText();
}

bool MarkdownEditorPage::isUploading(UploadKind kind) const
{
    return kind == UploadKind::Image ? m_uploadingImage : m_uploadingFile;
}

QString MarkdownEditorPage::uploadName(const QString &path)
{
    // In "/home/a/b.png" the last separator is at 7, so the name starts at 8: "b.png". A path
    // without separators gives -1 twice, and the whole path is kept.
    const qsizetype cut = qMax(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1);
}

void MarkdownEditorPage::updateControls()
{
    // A button and its spinner trade places, so one of the two is visible for each kind of upload.
    m_uploadImage->setVisible(!m_uploadingImage);
    m_uploadImageBusy->setVisible(m_uploadingImage);
    m_uploadFile->setVisible(!m_uploadingFile);
    m_uploadFileBusy->setVisible(m_uploadingFile);
    // Until the file server is known there is nowhere to upload to.
    m_uploadImage->setEnabled(!m_loadingFileServer);
    m_uploadFile->setEnabled(!m_loadingFileServer);
    // The button shows the mode it leads to, not the current one.
    if (m_previewing)
        m_mode->setIconAndLabel(QStringLiteral("edit"),
                                text(QStringLiteral("Edit"), QStringLiteral("编辑")));
    else
        m_mode->setIconAndLabel(QStringLiteral("preview"),
                                text(QStringLiteral("Preview"), QStringLiteral("预览")));
}

// The conditional yields the chosen flag itself, so one assignment serves both kinds. Change the
// flags through here, or the buttons and spinners no longer match them.
void MarkdownEditorPage::setUploading(UploadKind kind, bool uploading)
{
    (kind == UploadKind::Image ? m_uploadingImage : m_uploadingFile) = uploading;
    updateControls();
}

void MarkdownEditorPage::onFirstFrame()
{
    launch(loadFileServer(), this, &notices());
}

QCoro::Task<> MarkdownEditorPage::loadFileServer()
{
    // The page can be closed during the request; members are used afterwards only if this pointer
    // is still set.
    QPointer<MarkdownEditorPage> self(this);
    QString failure;
    try {
        const QString address = co_await Api::getFileServer(this);
        if (!self)
            co_return;
        // Stored before the loading flag drops, because upload() parses the address as soon as
        // that flag lets it through.
        m_fileServerAddress = address;
        m_loadingFileServer = false;
        setAppBarBusy(false);
        updateControls();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // On failure the spinner stays and uploads stay off for this screen.
    if (self && !failure.isNull())
        launch(notices().showError(failure), this, "showing an error");
}

QCoro::Task<QString> MarkdownEditorPage::pickFile(UploadKind kind)
{
    const bool image = kind == UploadKind::Image;
    // Qt's own dialog: the same on every desktop, and one a test can drive.
    auto dialog = std::make_unique<QFileDialog>(
        this, image ? text(QStringLiteral("Upload image"), QStringLiteral("上传图片"))
                    : text(QStringLiteral("Upload file"), QStringLiteral("上传文件")));
    // The dialog is a child of the page, so closing the page deletes it even though the unique_ptr
    // still points to it. The guard notices that.
    QPointer<QFileDialog> guard(dialog.get());
    dialog->setObjectName(image ? QStringLiteral("imagePickerDialog")
                                : QStringLiteral("filePickerDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const auto place = image ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation;
    const QString start = QStandardPaths::writableLocation(place);
    // The standard folder may be undefined or not exist on this machine; the home folder is the
    // fallback.
    dialog->setDirectory(QFileInfo::exists(start) ? start : QDir::homePath());
    if (image) {
        dialog->setNameFilter(text(QStringLiteral("Images"), QStringLiteral("图片")) +
                              QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
    }
    const int result = co_await runDialog(dialog.get());
    // The dialog went with its screen: the unique_ptr must not delete it again.
    if (!guard) {
        (void)dialog.release();
        // An empty path stands for "nothing picked", whether the dialog was dismissed or
        // destroyed.
        co_return QString();
    }
    if (result != QDialog::Accepted)
        co_return QString();
    // value(0) returns an empty string for an empty list, which the caller treats like a cancelled
    // dialog.
    co_return dialog->selectedFiles().value(0);
}

QCoro::Task<> MarkdownEditorPage::upload(UploadKind kind)
{
    // One upload of each kind at a time; a file may still be sent while an image is under way.
    if (m_loadingFileServer || isUploading(kind))
        co_return;
    QPointer<MarkdownEditorPage> self(this);
    // Set before the dialog opens, so that a second click cannot start another upload of the same
    // kind meanwhile.
    setUploading(kind, true);
    QString failure;
    // Stays null if no file is picked, and turns null if the row is destroyed during the upload.
    QPointer<UploadProgressRow> row;
    try {
        const QString path = co_await pickFile(kind);
        if (!self)
            co_return;
        // A dismissed dialog skips the transfer and goes straight to the common clean-up below.
        if (!path.isEmpty()) {
            const QString name = uploadName(path);
            const ServerAddress server = ServerAddress::parse(m_fileServerAddress);
            // The row appears before the file is read, since reading a large file already takes
            // time. Its monitor is handed to the transfer further down.
            row = new UploadProgressRow(name, chinese(), this);
            m_uploads->addWidget(row);
            const QByteArray bytes = co_await readFileBytes(path, row.data());
            if (!row)
                co_return;
            const QString url = co_await Api::uploadFile(server, name, bytes, row->monitor());
            if (!self)
                co_return;
            // The exclamation mark makes markdown show the image in place; without it the result
            // is an ordinary link. For a.png this gives ![a.png](url).
            const QString link = (kind == UploadKind::Image ? u"![" : u"[") %
                                 escapedLinkText(name) % u"](" % url % u')';
            insertAtCursor(link);
        }
    } catch (const UploadCancelled &) {
        // The user cancelled (or the screen closed): nothing to report.
    } catch (const std::exception &error) {
        // Reported only after the row is removed and the button is back, so that the user can try
        // again.
        failure = errorText(error);
    }
    // Needed again here: an exception may have arrived because the page was closed, and it skips
    // the checks inside the try block.
    if (!self)
        co_return;
    // Success, cancelling and failure with the page still open meet here. deleteLater() leaves the
    // row alive until control returns to the event loop, in case one of its own handlers is still
    // running.
    if (row)
        row->deleteLater();
    setUploading(kind, false);
    if (!failure.isNull())
        launch(notices().showError(failure), this, "showing an error");
}

void MarkdownEditorPage::insertAtCursor(const QString &link)
{
    // A separate cursor does the inserting, so a selection is not replaced. With characters 5 to 9
    // selected, the link goes in at 5 and the selected text follows it.
    const QTextCursor current = m_editor->textCursor();
    QTextCursor cursor(m_editor->document());
    // Until the user has placed the cursor it sits at the start of the text, where a link is
    // hardly wanted; the link is then appended.
    if (m_cursorPlaced && !current.isNull())
        cursor.setPosition(current.selectionStart());
    else
        cursor.movePosition(QTextCursor::End);
    cursor.insertText(link);
    // Leaves the cursor behind the link, so that typing or a second upload continues after it.
    m_editor->setTextCursor(cursor);
    m_cursorPlaced = true;
}

void MarkdownEditorPage::togglePreview()
{
    m_previewing = !m_previewing;
    if (m_previewing) {
        // Shown first, so that images are fitted to its width.
        m_modes->setCurrentWidget(m_preview);
        // Rendering is skipped if the preview already holds this text, so switching back and forth
        // stays cheap. An empty preview document is always rendered again.
        if (m_preview->markdown() != markdownText() || m_preview->document()->isEmpty())
            m_preview->setMarkdown(markdownText());
    } else {
        m_modes->setCurrentWidget(m_editor);
    }
    // The page's first focus must be a widget that is on show. The cast gives the two different
    // widget types a common one.
    setFirstFocus(m_previewing ? static_cast<QWidget *>(m_preview) : m_editor);
    // The keyboard follows the text from one mode to the other.
    if (QWidget *focused = QApplication::focusWidget(); !focused || m_modes->isAncestorOf(focused))
        focusFirst();
    // Swaps the mode button's icon and label to match the new mode.
    updateControls();
}

bool MarkdownEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    // Reached by keyboard before any click: start at the end of the text,
    // where an upload would also go.
    if (watched == m_editor && event->type() == QEvent::FocusIn && !m_cursorPlaced) {
        // A mouse click chooses its own position, so the cursor is moved only for other kinds of
        // focus.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason)
            m_editor->moveCursor(QTextCursor::End);
        // Set by hand because moving the cursor in an empty text changes nothing and sends no
        // signal. From now on, returning to the editor leaves the cursor where it was.
        m_cursorPlaced = true;
    }
    // The event is only observed here; the editor still has to receive its focus event.
    return Page::eventFilter(watched, event);
}
