#include "app/HelpViewer.h"

#include "app/Services.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeySequence>
#include <QMenuBar>
#include <QTextBrowser>
#include <QToolBar>

namespace app {

namespace {
const QString kViewerTitle = QStringLiteral("Tavolmera Help");
} // namespace

// The browser of the help text, kept to the help file: it shows no other page and
// reads nothing else from the disk.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    void setHelpFile(const QString& absolutePath) { helpFile_ = QDir::cleanPath(absolutePath); }

    // Whether a link, read as the page reads it, points into the help file itself.
    bool isHelpFile(const QUrl& link) const
    {
        if (helpFile_.isEmpty())
            return false;
        const QUrl target = QUrl::fromLocalFile(helpFile_).resolved(link);
        return target.isLocalFile() && QDir::cleanPath(target.toLocalFile()) == helpFile_;
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource && isHelpFile(name))
            return QTextBrowser::loadResource(type, name);
        // Refused with a value, not with nothing: given nothing, the document and
        // its picture handler go and read the file themselves.
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return QByteArray("");
    }

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override
    {
        if (isHelpFile(name))
            QTextBrowser::doSetSource(name, type);
    }

private:
    QString helpFile_;
};

HelpViewer::HelpViewer(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(kViewerTitle);
    resize(720, 640);

    browser_ = new HelpBrowser(this);
    browser_->setObjectName(QStringLiteral("Pagina"));
    // Every link is judged here (follow) rather than opened by the browser.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpViewer::follow);
    setCentralWidget(browser_);
    openWeb_ = [](const QUrl& address) { return QDesktopServices::openUrl(address); };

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
        setWindowTitle(title.isEmpty() ? kViewerTitle : title);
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

QTextBrowser* HelpViewer::browser() const
{
    return browser_;
}

bool HelpViewer::open(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        browser_->setHelpFile(QString());
        browser_->setHtml(QStringLiteral("<h2>Tavolmera Help</h2><p>The help file could not be opened:</p><p>%1</p>")
                              .arg(path.toHtmlEscaped()));
        return false;
    }
    browser_->setHelpFile(file.absoluteFilePath());
    // The help file is HTML whatever its name ends with.
    browser_->setSource(QUrl::fromLocalFile(file.absoluteFilePath()), QTextDocument::HtmlResource);
    return true;
}

void HelpViewer::follow(const QUrl& link)
{
    if (browser_->isHelpFile(link)) {
        browser_->setSource(link);
        return;
    }
    const QString scheme = link.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !link.host().isEmpty();
    if (!web)
        return; // another file, a mail address, a script: not the help's to open
    // The user sees where the link really goes before anything leaves the help.
    const QString address = link.toDisplayString();
    if (MsgBox(QStringLiteral("This link leads out of the help, to the web page\r\n%1\r\n"
                              "Do you want to open it in your web browser?")
                   .arg(address),
               kStyleOkCancelQuestion, kViewerTitle)
        != kAnswerOk)
        return;
    if (!openWeb_ || !openWeb_(link))
        MsgBox(QStringLiteral("The web page could not be opened:\r\n%1").arg(address), kStyleCritical, kViewerTitle);
}

} // namespace app
