#pragma once

#include <QMainWindow>
#include <QString>

class QAction;
class QTextBrowser;

namespace app {

// The window of tavolmera-help: the help text in a browser that follows its links,
// with Back, Forward and Contents, closed like any window.
class HelpViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the file (HTML); a file that cannot be read is said so on the page.
    // Returns false in that case.
    bool open(const QString& path);

    QTextBrowser* browser() const { return browser_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* contentsAction() const { return contents_; }

private:
    QTextBrowser* browser_;
    QAction* back_;
    QAction* forward_;
    QAction* contents_;
};

} // namespace app
