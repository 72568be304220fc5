/*
 * Builds the about dialog from top to bottom in its constructor and supplies the text and link
 * targets it shows. The free functions compute the toolkit line and the two URLs without needing a
 * dialog. Colours are settled in stages: the scheme colours come first, then the link colours are
 * adjusted to the resulting background, and only then are the link labels made, because these copy
 * the colour into their markup.
 */
#include "app/ui/about_box.h"

#include "core/colour_contrast.h"
#include "core/language_texts.h"
#include "core/os_info.h"
#include "core/ui/intro_form.h"
#include "core/ui/small_dialogs.h"
#include "graphics/graph_axes.h"
#include "platform/paths.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QString text(int id, const char* fallback) {
    return QString::fromStdString(LanguageTextOr(id, fallback));
}

} // namespace

QString AboutGraphicsText() {
    // What draws the windows here: the window toolkit and the display it draws on.
    return text(1392, "Windows and drawing:") + QStringLiteral(" Qt ") +
           QString::fromLatin1(qVersion()) + QStringLiteral(" (") +
           QGuiApplication::platformName() + QStringLiteral(")");
}

QUrl AboutFolderLink() {
    return QUrl::fromLocalFile(QString::fromStdString(platform::ProgramFolder()));
}

// The version goes into the subject as a query item, so QUrl takes care of the encoding that a
// space in the text needs.
QUrl AboutMailLink() {
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QStringLiteral("Quorvel ") + QString::fromStdString(ProgramVersion()));
    mail.setQuery(query);
    return mail;
}

// The widgets get this dialog as their parent, which deletes them with itself; the layouts belong
// to it through the main layout.
TfAbout::TfAbout(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // An alpha of 210 out of 255 makes the window about 82 percent opaque.
    setWindowOpacity(210.0 / 255.0);
    setWindowTitle(text(747, "About"));
    QFont uiFont = font();
    uiFont.setFamily(QString::fromStdString(DisplayFontName()));
    setFont(uiFont);
    // This must come before the link colours are computed further down, since those are measured
    // against the background set here.
    ApplySchemeColors(*this, false);
    auto* layout = new QVBoxLayout(this);

    Logo = new QLabel(this);
    Logo->setObjectName(QStringLiteral("Logo"));
    // At 320 pixels the picture fits the dialog's starting width of 344 with room for the margins.
    Logo->setPixmap(
        QPixmap::fromImage(DrawIntroPicture().scaledToWidth(320, Qt::SmoothTransformation)));
    Logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(Logo);

    auto* title = new QLabel(QStringLiteral("Quorvel Audio Measurement Tool"), this);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(20);
    title->setFont(f);
    QPalette white = title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(white);
    // A label does not paint its Window colour by itself; without this the dark background would
    // not appear and the white title would stand on the dialog's own colour.
    title->setAutoFillBackground(true);
    QPalette back = white;
    back.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
    title->setPalette(back);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* row = new QHBoxLayout;
    Label1 = new QLabel(text(917, "Version") + QStringLiteral(": "), this);
    Label2 = new QLabel(QString::fromStdString(ProgramVersion()), this);
    Label2->setAlignment(Qt::AlignRight);
    row->addWidget(Label1);
    row->addWidget(Label2);
    layout->addLayout(row);
    Label5 = new QLabel(AboutGraphicsText(), this);
    layout->addWidget(Label5);

    Label11 = new QLabel(text(748, "Thanks"), this);
    // A widget hands out its font read-only, so the change is made on a copy that is then set; the
    // family and size in use stay as they are.
    QFont bold = Label11->font();
    bold.setBold(true);
    Label11->setFont(bold);
    layout->addWidget(Label11);
    lTrans = new QLabel(text(1182, ""), this);
    lTrans->setWordWrap(true);
    layout->addWidget(lTrans);
    // Extra height collects here: the thanks stay near the top, while the notice, the links and
    // the button keep to the bottom.
    layout->addStretch();

    Label10 =
        new QLabel(text(1391, "Sound devices through RtAudio: ALSA, PulseAudio and JACK"), this);
    QFont notice = Label10->font();
    notice.setBold(true);
    notice.setPixelSize(9);
    Label10->setFont(notice);
    Label10->setAlignment(Qt::AlignHCenter);
    Label10->setWordWrap(true);
    layout->addWidget(Label10);

    // The links: the program's folder, and a mail about this version.
    auto link = [this](const QString& caption, const QUrl& url) {
        auto* label = new QLabel(this);
        // The three values go in with a single arg call, which does not scan inserted text again;
        // a percent sequence in a URL is therefore not mistaken for a place marker. Escaping keeps
        // characters such as & and quotes from breaking the markup.
        label->setText(QStringLiteral("<a href=\"%1\" style=\"color:%3\">%2</a>")
                           .arg(url.toString().toHtmlEscaped(), caption.toHtmlEscaped(),
                                palette().color(QPalette::Link).name()));
        label->setTextFormat(Qt::RichText);
        label->setAlignment(Qt::AlignHCenter);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // A label opens no external link unless told to, so the activated target is passed to the
        // desktop here.
        connect(label, &QLabel::linkActivated, this,
                [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
        return label;
    };
    // The links keep the desktop's link colour where it reads on the box, else the least lift
    // that makes it readable.
    {
        QPalette p = palette();
        const QColor face = p.color(QPalette::Window);
        // Both link roles are measured against the window background, so a link already visited
        // stays as readable as a new one.
        for (const auto role : {QPalette::Link, QPalette::LinkVisited})
            p.setColor(role, ReadableText(p.color(role), face, kLeastTextContrast));
        setPalette(p);
    }
    Label9 = link(text(1393, "Program folder"), AboutFolderLink());
    layout->addWidget(Label9);
    Label8 = link(text(1394, "Write a mail about Quorvel"), AboutMailLink());
    layout->addWidget(Label8);

    Panel1 = new QPushButton(QStringLiteral("OK"), this);
    layout->addWidget(Panel1);
    connect(Panel1, &QPushButton::clicked, this, &QDialog::accept);
    // This is only the starting size; the dialog can still be resized.
    resize(344, 444);
}

} // namespace quorvel
