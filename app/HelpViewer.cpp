#include "app/HelpViewer.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

namespace app {

HelpViewer::HelpViewer(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Tavolmera Help"));
    resize(720, 640);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("Pagina"));
    browser_->setOpenLinks(true);
    // Web addresses go to the desktop's browser; pages of the help stay here.
    browser_->setOpenExternalLinks(true);
    setCentralWidget(browser_);

    back_ = new QAction(QStringLiteral("&Back"), this);
    back_->setObjectName(QStringLiteral("Atras"));
    back_->setShortcuts(QKeySequence::Back);
    back_->setEnabled(false);
    forward_ = new QAction(QStringLiteral("&Forward"), this);
    forward_->setObjectName(QStringLiteral("Adelante"));
    forward_->setShortcuts(QKeySequence::Forward);
    forward_->setEnabled(false);
    contents_ = new QAction(QStringLiteral("&Contents"), this);
    contents_->setObjectName(QStringLiteral("Indice"));
    contents_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    auto* close = new QAction(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("Cerrar"));
    close->setShortcuts(QKeySequence::Close);

    connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
    connect(contents_, &QAction::triggered, browser_, &QTextBrowser::home);
    connect(close, &QAction::triggered, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Tavolmera Help") : title);
    });

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(close);
    QMenu* go = menuBar()->addMenu(QStringLiteral("&Go"));
    go->addAction(back_);
    go->addAction(forward_);
    go->addAction(contents_);

    QToolBar* bar = addToolBar(QStringLiteral("Navigation"));
    bar->setObjectName(QStringLiteral("Navegacion"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(back_);
    bar->addAction(forward_);
    bar->addAction(contents_);
}

bool HelpViewer::open(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        browser_->setHtml(QStringLiteral("<h2>Tavolmera Help</h2><p>The help file could not be opened:</p><p>%1</p>")
                              .arg(path.toHtmlEscaped()));
        return false;
    }
    // The help file is HTML whatever its name ends with.
    browser_->setSource(QUrl::fromLocalFile(file.absoluteFilePath()), QTextDocument::HtmlResource);
    return true;
}

} // namespace app
