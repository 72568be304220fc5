#include "crash/ui/crash_dialogs.h"

#include "crash/crash_services.h"
#include "crash/sys_services.h"
#include "crash/ui/rich_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

#include "crash/png_encoder.h"
#include "crash/report_captions.h"
#include "crash/report_coordinates.h"
#include "crash/report_text.h"
#include "crash/ui/clipboard_service.h"
#include "crash/ui/report_list_view.h"

namespace quorvel::crash {

namespace {

QString Q(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size()));
}

std::string TextOf(const std::function<std::string(int)>& text, int n) {
    if (text) {
        std::string t = text(n);
        if (!t.empty()) return t;
    }
    return DefaultReportText(n);
}

QPlainTextEdit* ReportPage() {
    auto* edit = new QPlainTextEdit;
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The pages' colours are chosen for white paper.
    QPalette paper = edit->palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    edit->setPalette(paper);
    return edit;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "ZidezoVer.ini" in the library's data folder: the details view's size, place and columns, and
// the last valid e-mail address.
std::filesystem::path CoordinatesIni() {
    return std::filesystem::path(LibraryDataFolder()) / "ZidezoVer.ini";
}

QLabel* ErrorSign() {
    auto* sign = new QLabel;
    sign->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    sign->setAlignment(Qt::AlignTop);
    return sign;
}

// The classic dialog's header band: white with a black frame, the error sign at its right end,
// the title at its left.
class HeaderBand : public QWidget {
public:
    static constexpr int kHeight = 51;
    static constexpr int kSignRight = 41; // the sign's left edge from the band's right edge
    static constexpr int kSignTop = 9;
    HeaderBand() {
        setObjectName("pnHeader");
        setFixedHeight(kHeight);
        sign_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawPixmap(width() - kSignRight, kSignTop, sign_);
    }

private:
    QPixmap sign_;
};

// Input anywhere in the dialog: a key, a click, the wheel.
bool UserInput(const QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The detailed dialog

TCrashDialog::TCrashDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("EL_Dialog");
    lbMessage = new QLabel;
    lbMessage->setObjectName("lbMessage");
    lbMessage->setWordWrap(true);
    lbMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tcPages = new QTabWidget;
    edGeneral = ReportPage();
    lvCallStack = new TListViewItems;
    lvModules = new TListViewItems;
    lvProcesses = new TListViewItems;
    edAssembler = ReportPage();
    edCPU = ReportPage();
    btTerminate = new QPushButton;
    btHelp = new QPushButton;
    btOK = new QPushButton;
    btOK->setDefault(true);
    btDetails = new QPushButton;
    cbSend = new QCheckBox;
    cbScreenshot = new QCheckBox;
    cbCopy = new QCheckBox;
    lbSupport = new QLabel;
    lbSupport->setObjectName("lbSupport");
    lbSupport->setTextFormat(Qt::RichText);
    lbSupport->setCursor(Qt::PointingHandCursor);
    openPage = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    autoClose_ = new QTimer(this);
    autoClose_->setInterval(1000);

    auto* top = new QHBoxLayout;
    top->addWidget(ErrorSign());
    top->addWidget(lbMessage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btTerminate);
    buttons->addWidget(btHelp);
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addStretch(1);
    buttons->addWidget(btDetails);
    auto* checks = new QGridLayout;
    checks->addWidget(cbSend, 0, 0);
    // The copy box above the support link, both at the right; the link moves up without the box.
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(cbCopy, 0, Qt::AlignRight);
    right->addWidget(lbSupport, 0, Qt::AlignRight);
    right->addStretch(1);
    checks->addLayout(right, 0, 1, 2, 1);
    checks->addWidget(cbScreenshot, 1, 0);
    checks->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tcPages, 1);
    layout->addLayout(buttons);
    layout->addLayout(checks);

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btDetails, &QPushButton::clicked, this, [this] { SetDetailsView(!detailsView_); });
    connect(btTerminate, &QPushButton::clicked, this, [this] {
        terminateRequested_ = true;
        accept();
    });
    connect(cbSend, &QCheckBox::toggled, cbScreenshot, &QWidget::setEnabled);
    connect(lbSupport, &QLabel::linkActivated, this, [this] {
        // The dialog keeps its band: out of it, the top-most windows of the program that failed
        // (its splash) would cover it for good, while it waits for its answer.
        openPage(QUrl::fromUserInput(QString::fromStdString(Trimmed(settings_.supportPage))));
    });
    connect(autoClose_, &QTimer::timeout, this, [this] {
        if (settings_.autoCloseSeconds > 0 && ++idleSeconds_ >= settings_.autoCloseSeconds) close();
    });
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

std::string TCrashDialog::Text(int n) const {
    return TextOf(settings_.text, n);
}

bool TCrashDialog::event(QEvent* e) {
    if (UserInput(e)) idleSeconds_ = 0; // the user is there: no automatic closing yet
    return QDialog::event(e);
}

bool TCrashDialog::eventFilter(QObject* watched, QEvent* e) {
    if (UserInput(e)) idleSeconds_ = 0; // in one of the dialog's controls
    return QDialog::eventFilter(watched, e);
}

void TCrashDialog::keyPressEvent(QKeyEvent* e) {
    // Esc is the user's "no": nothing is sent. The close box and the automatic closing keep the
    // checkboxes' decisions.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) escaped_ = true;
    QDialog::keyPressEvent(e);
}

void TCrashDialog::Prepare(const std::string& message, const std::string& report,
                           const CrashDialogSettings& settings, bool shownAgain) {
    settings_ = settings;
    message_ = message;
    terminateRequested_ = false;
    escaped_ = false;
    idleSeconds_ = 0;
    setWindowTitle(Q(Text(3)));
    btOK->setText(Q(Text(17)));
    btTerminate->setText(Q(Text(settings.terminateChoice == 1 ? 18 : 19)));
    btTerminate->setVisible(settings.terminateChoice != 0 &&
                            settings.handledErrors > settings.errorsBeforeTerminateButton);
    btHelp->setText(Q(Text(21)));
    btHelp->setVisible(settings.dialogFlags & 0x0200);
    btDetails->setVisible((settings.dialogFlags & 0x0008) && !shownAgain);
    cbSend->setText(Q(Text(22)));
    cbScreenshot->setText(Q(Text(23)));
    cbCopy->setText(Q(Text(24)));
    const bool offerSend =
        settings.sendConfigured && !settings.duplicate && (settings.dialogFlags & 0x0080);
    const bool offerShot =
        offerSend && (settings.sendFlags & 0x0010) && (settings.dialogFlags & 0x0100);
    cbSend->setVisible(offerSend);
    cbSend->setChecked(offerSend && (settings.dialogFlags & 0x0001));
    cbScreenshot->setVisible(offerShot);
    cbScreenshot->setChecked(offerShot && (settings.dialogFlags & 0x0002) &&
                             settings.screenshotTaken);
    cbScreenshot->setEnabled(cbSend->isChecked());
    // Offered only where the copy can outlive the program (which may end right after).
    cbCopy->setVisible((settings.dialogFlags & 0x0004) && ClipboardCopyPossible());
    cbCopy->setChecked(false);
    setWindowFlag(Qt::WindowStaysOnTopHint, settings.dialogFlags & 0x0020);
    lbSupport->setText("<a href=\"support\" style=\"color: navy; font-weight: bold;\">" +
                       Q(Text(25)).toHtmlEscaped() + "</a>");
    lbSupport->setVisible(!Trimmed(settings.supportPage).empty());

    // The pages: the report's sections.
    auto log = TLogFile::FromText(report);
    const int r = log.GetReportCount() > 0 ? 0 : -1;
    tcPages->clear();
    RichEditLoadText(*edGeneral, GeneralTextToRTF(log.GetGeneralText(r), RichEditFont(*edGeneral)));
    tcPages->addTab(edGeneral, Q(Text(5)));
    lvCallStack->LoadTable(log.GetCallStackText(r));
    tcPages->addTab(lvCallStack, Q(Text(7)));
    // The tab widget shows and hides its pages: a page shown before it is added would be a
    // window of its own, on the screen until the dialog takes it in.
    if (settings.logFlags & 0x10) {
        lvModules->LoadTable(log.GetModulesText(r), ListTable::Modules);
        tcPages->addTab(lvModules, Q(Text(9)));
        lvProcesses->LoadTable(log.GetProcessesText(r), ListTable::Processes);
        tcPages->addTab(lvProcesses, Q(Text(11)));
    }
    if (settings.logFlags & 0x20) {
        RichEditLoadText(*edAssembler,
                         AssemblerTextToRTF(log.GetAssemblerText(r), RichEditFont(*edAssembler)));
        tcPages->addTab(edAssembler, Q(Text(13)));
        RichEditLoadText(*edCPU, CPUTextToRTF(log.GetCPUText(r), RichEditFont(*edCPU),
                                              RichEditCPUTabStop(*edCPU)));
        tcPages->addTab(edCPU, Q(Text(15)));
    }
    tcPages->setCurrentIndex(settings.firstDetailsTab < tcPages->count() ? settings.firstDetailsTab
                                                                         : 0);
    SetDetailsView(shownAgain || (settings.dialogFlags & 0x0010));
    btOK->setFocus();
    if (settings.autoCloseSeconds > 0)
        autoClose_->start();
    else
        autoClose_->stop();
}

void TCrashDialog::SetDetailsView(bool details) {
    detailsView_ = details;
    tcPages->setVisible(details);
    lbMessage->setText(details ? Q(Text(4)) : Q(message_));
    QString caption = Q(Text(20));
    btDetails->setText(details ? "<< " + caption : caption + " >>");
    SetButtonWidths();
    if (details) {
        setMinimumSize(0, 0);
        const DialogCoordinates c = LoadDialogCoordinates(CoordinatesFile());
        resize(c.width, c.height);
        const QRect area = screen() != nullptr ? screen()->availableGeometry() : QRect();
        const QRect stored(c.left, c.top, c.width, c.height);
        if (c.left >= 0 && c.top >= 0 && (area.isNull() || area.contains(stored)))
            move(c.left, c.top);
        else if (!area.isNull())
            move(area.center() - QPoint(c.width / 2, c.height / 2));
        const DialogCoordinates defaults;
        auto apply = [](TListViewItems* list, const auto& widths, const auto& defaultWidths) {
            list->SetColumnWidths({widths.begin(), widths.end()},
                                  {defaultWidths.begin(), defaultWidths.end()});
        };
        apply(lvCallStack, c.callStackColumns, defaults.callStackColumns);
        apply(lvModules, c.moduleColumns, defaults.moduleColumns);
        apply(lvProcesses, c.processColumns, defaults.processColumns);
        if (c.windowState == 3) setWindowState(Qt::WindowMaximized);
    } else {
        adjustSize();
        resize(std::max(340, width()), sizeHint().height());
    }
}

// One width for every button: the widest of the five captions with room for one more letter, at
// least 75 pixels, and never narrower than what a button needs for the caption it shows.
void TCrashDialog::SetButtonWidths() {
    const QFontMetrics metrics(btOK->font());
    int width = 75;
    for (int n : {17, 18, 19, 20, 21}) {
        const QString caption = Q(Text(n)).remove('&') + 'O';
        width = std::max(width, metrics.horizontalAdvance(caption));
    }
    const std::initializer_list<QPushButton*> buttons{btTerminate, btHelp, btOK, btDetails};
    for (QPushButton* button : buttons) {
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        width = std::max(width, button->sizeHint().width());
    }
    for (QPushButton* button : buttons)
        button->setFixedWidth(width);
}

std::filesystem::path TCrashDialog::CoordinatesFile() {
    return CoordinatesIni();
}

void TCrashDialog::done(int result) {
    autoClose_->stop();
    if (detailsView_) {
        const std::filesystem::path file = CoordinatesFile();
        DialogCoordinates c = LoadDialogCoordinates(file);
        c.windowState = isMaximized() ? 3 : isMinimized() ? 6 : 1;
        if (c.windowState == 1) {
            c.width = width();
            c.height = height();
            c.left = x();
            c.top = y();
        }
        auto keep = [](const TListViewItems* list, auto& widths) {
            for (int i = 0; i < list->columnCount() && i < static_cast<int>(widths.size()); ++i)
                widths[i] = list->columnWidth(i);
        };
        keep(lvCallStack, c.callStackColumns);
        keep(lvModules, c.moduleColumns);
        keep(lvProcesses, c.processColumns);
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        SaveDialogCoordinates(file, c);
    }
    QDialog::done(result);
}

CrashDialogResult TCrashDialog::Result() const {
    CrashDialogResult result;
    result.send = !escaped_ && !cbSend->isHidden() && cbSend->isChecked();
    result.attachScreenshot = result.send && !cbScreenshot->isHidden() && cbScreenshot->isChecked();
    result.copyToClipboard = !escaped_ && !cbCopy->isHidden() && cbCopy->isChecked();
    result.cancelled = escaped_;
    result.terminate = terminateRequested_ ? (settings_.terminateChoice == 1 ? 1 : 2) : 0;
    return result;
}

// ---------------------------------------------------------------------------------------------
// The classic dialog

TClassicCrashDialog::TClassicCrashDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("EL_MS_Dialog");
    edMessage = new QPlainTextEdit;
    edMessage->setReadOnly(true);
    edMessage->setMaximumHeight(60);
    cbRestart = new QCheckBox;
    lbDetailsLink = new QLabel;
    lbDetailsLink->setTextFormat(Qt::RichText);
    edSteps = new QPlainTextEdit;
    edSteps->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edEmail = new QLineEdit;
    btSend = new QPushButton;
    btSend->setDefault(true);
    btDontSend = new QPushButton;
    autoClose_ = new QTimer(this);
    autoClose_->setInterval(1000);
    auto* title = new QLabel;
    title->setObjectName("lbTitle");
    auto* tell = new QLabel;
    tell->setObjectName("lbTell");
    auto* explain = new QLabel;
    explain->setObjectName("lbExplain");
    explain->setWordWrap(true);
    auto* question = new QLabel;
    question->setObjectName("lbQuestion");
    auto* emailLabel = new QLabel;
    emailLabel->setObjectName("lbEmail");

    // The title stands in the band from x 8 to the sign, black on the band's white.
    auto* band = new HeaderBand;
    auto* top = new QHBoxLayout(band);
    top->setContentsMargins(8, 0, HeaderBand::kSignRight + 8, 0);
    title->setWordWrap(true);
    QPalette onWhite = title->palette();
    onWhite.setColor(QPalette::WindowText, Qt::black);
    title->setPalette(onWhite);
    top->addWidget(title, 1, Qt::AlignVCenter);
    auto* email = new QHBoxLayout;
    email->addWidget(emailLabel);
    email->addWidget(edEmail, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btSend);
    buttons->addWidget(btDontSend);
    // The band runs along the dialog's top edge; the rest stands within the usual margins.
    auto* outer = new QVBoxLayout(this);
    const QMargins margins = outer->contentsMargins();
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(band);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(margins);
    outer->addLayout(layout);
    layout->addWidget(edMessage);
    layout->addWidget(cbRestart);
    layout->addWidget(tell);
    layout->addWidget(explain);
    layout->addWidget(lbDetailsLink);
    layout->addWidget(question);
    layout->addWidget(edSteps);
    layout->addLayout(email);
    layout->addLayout(buttons);

    connect(btSend, &QPushButton::clicked, this, [this] {
        result_.send = true;
        // No checkbox here: the screenshot goes along as the options' starting state says.
        result_.attachScreenshot = settings_.screenshotTaken && (settings_.sendFlags & 0x0010) &&
                                   (settings_.dialogFlags & 0x0002);
        accept();
        if (isVisible()) result_.send = result_.attachScreenshot = false; // the address was wrong
    });
    connect(btDontSend, &QPushButton::clicked, this, [this] {
        // Nothing is sent that the user was not asked about, also when sending was not offered.
        result_.send = false;
        accept();
    });
    connect(lbDetailsLink, &QLabel::linkActivated, this, [this] {
        result_.showDetails = true;
        accept();
        if (isVisible()) result_.showDetails = false;
    });
    connect(autoClose_, &QTimer::timeout, this, [this] {
        if (settings_.autoCloseSeconds <= 0 || ++idleSeconds_ < settings_.autoCloseSeconds) return;
        autoClosed_ = true;
        close();
    });
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool TClassicCrashDialog::eventFilter(QObject* watched, QEvent* e) {
    if (UserInput(e)) idleSeconds_ = 0;
    return QDialog::eventFilter(watched, e);
}

bool TClassicCrashDialog::EmailAccepted() {
    if (edEmail->isHidden()) return true;
    const std::string email = Trimmed(edEmail->text().toStdString());
    if (email.empty() ||
        (email.find('@') != std::string::npos && email.find('.') != std::string::npos))
        return true;
    QMessageBox::critical(this, Q(Text(2)), Q(Text(157)));
    edEmail->setFocus();
    return false;
}

void TClassicCrashDialog::done(int code) {
    // Send, Don't Send and the details link finish with what the boxes hold; a wrong address
    // keeps the dialog open. Esc and the close box leave without asking again.
    if (code == QDialog::Accepted && !EmailAccepted()) return;
    autoClose_->stop();
    result_.cancelled = code != QDialog::Accepted && !autoClosed_;
    if (autoClosed_) {
        // Nobody answered: the report goes as the options' starting state says, as from the
        // detailed dialog's boxes.
        result_.send = sendOffered_ && (settings_.dialogFlags & 0x0001);
        result_.attachScreenshot = result_.send && settings_.screenshotTaken &&
                                   (settings_.sendFlags & 0x0010) &&
                                   (settings_.dialogFlags & 0x0002);
    }
    if (!edSteps->isHidden())
        result_.reproduceSteps = Trimmed(edSteps->toPlainText().toStdString());
    if (!edEmail->isHidden()) {
        const std::string email = Trimmed(edEmail->text().toStdString());
        // The handling keeps it (in the report and in "ZidezoVer.ini").
        if (email.find('@') != std::string::npos && email.find('.') != std::string::npos)
            result_.email = email;
    }
    result_.terminate =
        cbRestart->isChecked() && !result_.cancelled ? settings_.terminateChoice : 0;
    QDialog::done(code);
}

std::string TClassicCrashDialog::Text(int n) const {
    return TextOf(settings_.text, n);
}

void TClassicCrashDialog::Prepare(const std::string& message, const CrashDialogSettings& settings) {
    settings_ = settings;
    result_ = {};
    idleSeconds_ = 0;
    autoClosed_ = false;
    setWindowTitle(Q(Text(3)));
    findChild<QLabel*>("lbTitle")->setText("<b>" + Q(Text(26)).toHtmlEscaped() + "</b>");
    edMessage->setPlainText(Q(message));
    cbRestart->setText(Q(Text(settings.terminateChoice == 1 ? 28 : 27)));
    cbRestart->setVisible(settings.terminateChoice != 0 &&
                          settings.handledErrors > settings.errorsBeforeTerminateButton);
    sendOffered_ =
        settings.sendConfigured && !settings.duplicate && (settings.dialogFlags & 0x0080);
    // "You can send it to us" only when a report can be sent.
    auto* tell = findChild<QLabel*>("lbTell");
    auto* explain = findChild<QLabel*>("lbExplain");
    tell->setText("<b>" + Q(Text(29)).toHtmlEscaped() + "</b>");
    explain->setText(Q(Text(30)));
    tell->setVisible(sendOffered_);
    explain->setVisible(sendOffered_);
    lbDetailsLink->setText(Q(Text(31)).toHtmlEscaped() + " <a href=\"details\">" +
                           Q(Text(32)).toHtmlEscaped() + "</a>");
    lbDetailsLink->setVisible(settings.dialogFlags & 0x0008);
    // The steps when the options ask for them; the address when a report can be sent by a way
    // that does not ask for it itself (the mail program does).
    auto* question = findChild<QLabel*>("lbQuestion");
    question->setText(Q(Text(33)));
    // A repeated error is neither logged again nor sent: nothing to ask about it.
    const bool askSteps = (settings.logFlags & 0x02) && !settings.duplicate;
    question->setVisible(askSteps);
    edSteps->setVisible(askSteps);
    edSteps->clear();
    // Four lines of the fixed font high.
    edSteps->ensurePolished();
    edSteps->setFixedHeight(4 * QFontMetrics(edSteps->font()).lineSpacing() +
                            2 * edSteps->frameWidth() +
                            2 * static_cast<int>(std::ceil(edSteps->document()->documentMargin())));
    auto* emailLabel = findChild<QLabel*>("lbEmail");
    emailLabel->setText(Q(Text(34)));
    const bool askEmail = sendOffered_ && (settings.mailKind != 1 || settings.webKind != 0);
    emailLabel->setVisible(askEmail);
    edEmail->setVisible(askEmail);
    edEmail->setText(askEmail ? Q(LoadDialogCoordinates(CoordinatesIni()).email) : QString());
    btSend->setText(Q(Text(35)));
    btDontSend->setText(Q(Text(sendOffered_ && (settings.dialogFlags & 0x0001) ? 36 : 17)));
    btSend->setVisible(sendOffered_);
    btSend->setEnabled(sendOffered_);
    btSend->setDefault(sendOffered_);
    btDontSend->setDefault(!sendOffered_);
    (sendOffered_ ? btSend : btDontSend)->setFocus();
    adjustSize();
    if (settings.autoCloseSeconds > 0)
        autoClose_->start();
    else
        autoClose_->stop();
}

// ---------------------------------------------------------------------------------------------
// Steps and progress

TReproduceDialog::TReproduceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("EL_Request");
    auto* label = new QLabel;
    label->setObjectName("lbRequest");
    edSteps = new QPlainTextEdit;
    // The first fixed font, as the report's pages.
    edSteps->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* ok = new QPushButton;
    ok->setObjectName("btOK");
    ok->setDefault(true);
    autoClose_ = new QTimer(this);
    autoClose_->setInterval(1000);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edSteps, 1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(autoClose_, &QTimer::timeout, this, [this] {
        if (autoCloseSeconds_ > 0 && ++idleSeconds_ >= autoCloseSeconds_) close();
    });
    connect(this, &QDialog::finished, autoClose_, &QTimer::stop);
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool TReproduceDialog::eventFilter(QObject* watched, QEvent* e) {
    if (UserInput(e)) idleSeconds_ = 0;
    return QDialog::eventFilter(watched, e);
}

void TReproduceDialog::Prepare(const std::string& steps,
                               const std::function<std::string(int)>& text, int autoCloseSeconds) {
    setWindowTitle(Q(TextOf(text, 123)));
    findChild<QLabel*>("lbRequest")->setText(Q(TextOf(text, 124)));
    findChild<QPushButton*>("btOK")->setText(Q(TextOf(text, 125)));
    edSteps->setPlainText(Q(steps));
    autoCloseSeconds_ = autoCloseSeconds;
    idleSeconds_ = 0;
    if (autoCloseSeconds > 0)
        autoClose_->start();
    else
        autoClose_->stop();
}

std::string TReproduceDialog::Steps() const {
    return edSteps->toPlainText().toStdString();
}

TSendProgressDialog::TSendProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("EL_Server");
    lbText = new QLabel("...");
    pbProgress = new QProgressBar;
    pbProgress->setRange(0, 100);
    auto* sign = new QLabel;
    sign->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    auto* right = new QVBoxLayout;
    right->addWidget(lbText);
    right->addWidget(pbProgress);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(sign);
    layout->addLayout(right, 1);
    setMinimumWidth(320);
}

void TSendProgressDialog::Prepare(const std::function<std::string(int)>& text, bool modal) {
    setWindowTitle(Q(TextOf(text, 110)));
    setWindowFlag(Qt::Tool, !modal);
    setWindowFlag(Qt::WindowStaysOnTopHint, modal);
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = sizeHint().expandedTo(minimumSize());
    if (modal)
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    else
        move(area.right() - size.width() - 8, area.bottom() - size.height() - 32);
}

void TSendProgressDialog::SetText(const std::string& text) {
    lbText->setText(Q(text));
    QCoreApplication::processEvents();
}

void TSendProgressDialog::SetPosition(int position) {
    if (position > pbProgress->value() || position == 0)
        pbProgress->setValue(std::clamp(position, 0, 100));
    QCoreApplication::processEvents();
}

void TSendProgressDialog::Close() {
    hide();
}

void ShowSendOutcome(const std::string& message, bool good,
                     const std::function<std::string(int)>& text) {
    QMessageBox box(good ? QMessageBox::Information : QMessageBox::Critical, Q(TextOf(text, 0)),
                    Q(message), QMessageBox::Ok);
    box.setObjectName(good ? "SendSucceeded" : "SendFailed");
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

// ---------------------------------------------------------------------------------------------
// Built once, shown on an error

namespace {

struct PreparedDialogs {
    std::unique_ptr<TCrashDialog> detailed;
    std::unique_ptr<TClassicCrashDialog> classic;
};

PreparedDialogs& Dialogs() {
    static PreparedDialogs dialogs;
    return dialogs;
}

} // namespace

void PrepareCrashDialogs() {
    auto& d = Dialogs();
    // The dialogs go with the application object, not after it at the program's exit.
    if (!d.detailed && !d.classic)
        qAddPostRoutine([] {
            Dialogs().detailed.reset();
            Dialogs().classic.reset();
        });
    if (!d.detailed) d.detailed = std::make_unique<TCrashDialog>();
    if (!d.classic) d.classic = std::make_unique<TClassicCrashDialog>();
}

TCrashDialog* CrashDialog() {
    PrepareCrashDialogs();
    return Dialogs().detailed.get();
}

TClassicCrashDialog* ClassicCrashDialog() {
    PrepareCrashDialogs();
    return Dialogs().classic.get();
}

namespace {

// A visible top-level window of this process, other than the dialog, that stays on top.
bool topMostWindowShown(const QWidget* dialog) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != dialog && window->isVisible() &&
            window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

// The dialog comes to the front: in the top-most band when asked for, when it speaks for another
// process, or when a top-most window of this one (the splash, a start-up dialog) would cover it.
// While it is shown, the windows that were there before it do not keep the foreground.
int runInFront(QDialog* dialog, const CrashDialogSettings& settings) {
    const bool topMost =
        (settings.dialogFlags & 0x0020) || settings.forAnotherProcess || topMostWindowShown(dialog);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    const QWidgetList before = QApplication::topLevelWidgets();
    QTimer keeper;
    keeper.setInterval(50);
    QObject::connect(&keeper, &QTimer::timeout, dialog, [dialog, &before] {
        if (!dialog->isVisible()) return;
        // Only a window of this process that was there before takes the foreground back from
        // it; a box opened from the dialog, or another program, keeps it.
        QWidget* active = QApplication::activeWindow();
        if (active == nullptr || active == dialog || !before.contains(active)) return;
        dialog->raise();
        dialog->activateWindow();
    });
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
    keeper.start();
    return dialog->exec();
}

} // namespace

bool ShowCrashBox(CrashBoxKind kind, const std::string& caption, const std::string& message,
                  const CrashDialogSettings& settings) {
    const QMessageBox::Icon icon = kind == CrashBoxKind::Question      ? QMessageBox::Question
                                   : kind == CrashBoxKind::Information ? QMessageBox::Information
                                                                       : QMessageBox::Critical;
    const bool question = kind == CrashBoxKind::Question;
    QMessageBox box(icon, Q(caption), QString::fromLocal8Bit(message),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setObjectName("CrashBox");
    if (question) box.setDefaultButton(QMessageBox::No);
    // Always top-most, as the plain error box: a splash or start-up dialog must not hide it.
    CrashDialogSettings boxSettings = settings;
    boxSettings.dialogFlags |= 0x0020;
    return runInFront(&box, boxSettings) == QMessageBox::Yes;
}

CrashDialogResult ShowExceptionDialog(const std::string& message, const std::string& report,
                                      CrashDialogSettings settings) {
    QApplication::beep();
    CrashDialogResult result;
    bool shownAgain = false;
    while (settings.dialogKind != 0) {
        if (settings.dialogKind == 1) {
            // The plain box is always top-most: the windows of the start (the splash) must not
            // hide it while the program waits for its answer.
            QMessageBox box(QMessageBox::Critical, Q(TextOf(settings.text, 3)), Q(message),
                            QMessageBox::Ok);
            box.setObjectName("EL_MessageBox");
            CrashDialogSettings boxSettings = settings;
            boxSettings.dialogFlags |= 0x0020;
            runInFront(&box, boxSettings);
            result.cancelled = false;
            break;
        }
        if (settings.dialogKind == 2) {
            auto* classic = ClassicCrashDialog();
            classic->Prepare(message, settings);
            runInFront(classic, settings);
            result = classic->Result();
            if (result.showDetails) {
                settings.dialogKind = 3;
                shownAgain = true;
                continue;
            }
            break;
        }
        auto* detailed = CrashDialog();
        detailed->Prepare(message, report, settings, shownAgain);
        runInFront(detailed, settings);
        const auto steps = result.reproduceSteps;
        const auto email = result.email;
        result = detailed->Result();
        result.reproduceSteps = steps;
        result.email = email;
        break;
    }
    return result;
}

std::string ShowReproduceDialog(const std::string& steps, const CrashDialogSettings& settings) {
    TReproduceDialog dialog;
    dialog.Prepare(steps, settings.text, settings.autoCloseSeconds);
    runInFront(&dialog, settings);
    return Trimmed(dialog.Steps());
}

// ---------------------------------------------------------------------------------------------
// Screenshot

namespace {

bool GrabScreen(ScreenshotImage& image) {
    QImage picture;
    // The offscreen platform's screen holds no picture (its grab gives uninitialised memory).
    QScreen* screen = QGuiApplication::platformName() == QLatin1String("offscreen")
                          ? nullptr
                          : QGuiApplication::primaryScreen();
    if (screen) picture = screen->grabWindow(0).toImage();
    if (picture.isNull() || picture.width() <= 1) {
        // Without a desktop to grab (an offscreen platform) the program's own windows are drawn.
        QWidget* window = QApplication::activeWindow();
        if (window == nullptr && !QApplication::topLevelWidgets().isEmpty())
            window = QApplication::topLevelWidgets().first();
        if (window == nullptr) return false;
        picture = window->grab().toImage();
    }
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // The control that had the keyboard focus is framed twice in red.
    if (QWidget* focus = QApplication::focusWidget()) {
        const QPoint at = focus->mapToGlobal(QPoint(0, 0));
        QPainter painter(&picture);
        painter.setPen(QColor(255, 0, 0));
        const QRect frame(at, focus->size());
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.drawRect(frame.adjusted(1, 1, -2, -2));
    }
    image.width = picture.width();
    image.height = picture.height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
        std::copy(line, line + image.width,
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
    }
    return true;
}

} // namespace

void InstallScreenshotCapture() {
    SetScreenshotCallback([](ScreenshotImage& image) {
        auto* app = QCoreApplication::instance();
        if (app == nullptr) return false;
        if (QThread::currentThread() == app->thread()) return GrabScreen(image);
        bool ok = false;
        QMetaObject::invokeMethod(
            app, [&] { ok = GrabScreen(image); }, Qt::BlockingQueuedConnection);
        return ok;
    });
}

} // namespace quorvel::crash
