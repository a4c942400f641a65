#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <functional>

class QAction;
class QTextBrowser;

namespace app {

class HelpBrowser;

// The window of tavolmera-help: the help text in a browser that follows its links,
// with Back, Forward and Contents, closed like any window.
//
// The help file is the only page it ever shows: a link to a section of it is
// followed, a web address is handed to the desktop's browser once the user agrees,
// and any other link does nothing. Nothing else is read from the disk either, so a
// help file cannot show the user's own files (pictures included).
class HelpViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the file (HTML); a file that cannot be read is said so on the page.
    // Returns false in that case.
    bool open(const QString& path);

    QTextBrowser* browser() const;
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* contentsAction() const { return contents_; }

    // What opens a web address the user chose to open; false when it could not be.
    // The desktop's own way (QDesktopServices) unless a test puts another in.
    using WebOpener = std::function<bool(const QUrl&)>;
    void setWebOpener(WebOpener opener) { openWeb_ = std::move(opener); }

private:
    void follow(const QUrl& link);

    HelpBrowser* browser_;
    QAction* back_;
    QAction* forward_;
    QAction* contents_;
    WebOpener openWeb_;
};

} // namespace app
