#include "core/ui/small_dialogs.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "core/progress_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace quorvel {

QColor fromBgr(std::uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

namespace {

QString text(int id, const char* fallback) {
    return QString::fromStdString(LanguageTextOr(id, fallback));
}

// OK and Cancel with the language's captions; OK only while the edit holds text.
void addEditButtons(QDialog& dialog, QVBoxLayout& layout, QLineEdit& edit, QPushButton*& ok,
                    QPushButton*& cancel) {
    auto* row = new QHBoxLayout;
    ok = new QPushButton(text(830, "OK"), &dialog);
    cancel = new QPushButton(text(408, "Cancel"), &dialog);
    ok->setDefault(true);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout.addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(&edit, &QLineEdit::textChanged, ok,
                     [ok](const QString& t) { ok->setEnabled(!t.isEmpty()); });
    ok->setEnabled(!edit.text().isEmpty());
}

int roundCounts(int count) {
    return static_cast<int>(std::nearbyint(count / 20.0));
}

} // namespace

namespace {

std::uint32_t stored(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

} // namespace

QColor ReadableText(const QColor& text, const QColor& back, double minimum) {
    return fromBgr(ReadableTextColour(stored(text), stored(back), minimum));
}

QColor ReadableOnFace(const QColor& text, const QColor& back) {
    QColor readable = ReadableText(text, back);
    readable = ReadableText(readable, back.lighter(125));
    if (ContrastRatio(readable, back) < kReadableTextContrast) readable = ReadableText(text, back);
    return readable;
}

TFormColours CurrentFormColours() {
    TFormColours c;
    c.scheme = ZORGUI && ZORGUI->UseSkin();
    if (c.scheme) {
        c.face = fromBgr(ZORGUI->Color(23));
        c.listBack = fromBgr(ZORGUI->Color(25));
        c.text = ReadableText(fromBgr(ZORGUI->Color(24)), c.face);
        c.listText = ReadableText(fromBgr(ZORGUI->Color(26)), c.listBack);
    } else {
        const QPalette system = QApplication::palette();
        c.face = system.color(QPalette::Button);
        c.listBack = system.color(QPalette::Base);
        c.text = ReadableText(system.color(QPalette::ButtonText), c.face);
        c.listText = ReadableText(system.color(QPalette::Text), c.listBack);
    }
    return c;
}

void ApplyFaceColours(QWidget& widget, const QColor& face, const QColor& text) {
    QPalette p = widget.palette();
    for (const auto role : {QPalette::Window, QPalette::Button}) {
        p.setColor(QPalette::Active, role, face);
        p.setColor(QPalette::Inactive, role, face);
        p.setColor(QPalette::Disabled, role, face);
    }
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText})
        SetTextColor(p, role, text, face);
    // Edges and the halftone of a checked button near the face, so that a checked button's
    // caption stays readable on it; the system's own where the face is the system's.
    const QPalette system = QApplication::palette();
    const bool systemFace = face == system.color(QPalette::Button);
    p.setColor(QPalette::Light, systemFace ? system.color(QPalette::Light) : face.lighter(135));
    p.setColor(QPalette::Midlight,
               systemFace ? system.color(QPalette::Midlight) : face.lighter(115));
    p.setColor(QPalette::Mid, systemFace ? system.color(QPalette::Mid) : face.darker(130));
    p.setColor(QPalette::Dark, systemFace ? system.color(QPalette::Dark) : face.darker(160));
    widget.setPalette(p);
}

void ApplyFormFace(QWidget& widget) {
    const TFormColours c = CurrentFormColours();
    ApplyFaceColours(widget, c.face, c.text);
}

void ApplyButtonPanelColours(QWidget& button, const QColor& face, const QColor& text) {
    // The style draws a button's face lighter than its colour, shaded from light at the top, so
    // that the panel is given one a little darker. Under the mouse the style lightens the face
    // by about a third over that colour: the caption is kept readable there too, where the
    // form's text is not (a light text on a middle grey), and the colour is dark enough that a
    // light caption still reads on the lightest rows of the face.
    const QColor panel = face.darker(125);
    QColor caption = ReadableText(text, panel.lighter(130));
    if (ContrastRatio(caption, face) < kReadableTextContrast) caption = ReadableText(text, face);
    QPalette b = button.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        b.setColor(group, QPalette::Button, panel);
    SetTextColor(b, QPalette::ButtonText, caption, panel);
    button.setPalette(b);
}

void ApplySchemeColors(QWidget& widget, bool edits) {
    if (!ZORGUI || !ZORGUI->UseSkin()) return;
    const TFormColours c = CurrentFormColours();
    ApplyFaceColours(widget, c.face, c.text);
    // The push buttons are button panels in the form's colour.
    for (QPushButton* button : widget.findChildren<QPushButton*>())
        ApplyButtonPanelColours(*button, c.face, c.text);
    QPalette p = widget.palette();
    if (edits) {
        p.setColor(QPalette::Base, c.listBack);
        SetTextColor(p, QPalette::Text, c.listText, c.listBack);
    }
    widget.setPalette(p);
    widget.setAutoFillBackground(true);
    if (!edits) return;
    // A closed drop-down list paints its face as a button, not as an edit: the lists take the
    // list colours on every role their face and their open list use.
    if (auto* list = qobject_cast<QComboBox*>(&widget)) ApplySchemeListColors(*list);
    for (QComboBox* list : widget.findChildren<QComboBox*>())
        ApplySchemeListColors(*list);
}

double ContrastRatio(const QColor& a, const QColor& b) {
    return ContrastRatio(stored(a), stored(b));
}

QColor DisabledTextColor(const QColor& text, const QColor& back) {
    // The program's rule for a disabled text, kept with a margin on the face and on the lighter
    // face a style may draw in its place (up to about a third lighter).
    const QColor shaded = back.lighter(130);
    const double wanted = kDisabledTextContrast + 0.5;
    const auto worst = [&](const QColor& c) {
        return std::min(ContrastRatio(c, back), ContrastRatio(c, shaded));
    };
    const QColor faded = fromBgr(DisabledTextColour(stored(text), stored(back)));
    if (worst(faded) >= wanted) return faded;
    // Too faint there: the readable grey nearest to it that still differs from the enabled
    // text (a light text's disabled grey may lie on the dark side), else the most readable grey.
    QColor best = faded;
    QColor mostReadable = faded;
    int nearest = 256;
    for (int v = 0; v <= 255; ++v) {
        const QColor grey(v, v, v);
        if (worst(grey) > worst(mostReadable)) mostReadable = grey;
        if (worst(grey) >= wanted && std::abs(v - text.lightness()) >= 64 &&
            std::abs(v - faded.lightness()) < nearest) {
            nearest = std::abs(v - faded.lightness());
            best = grey;
        }
    }
    return nearest <= 255 ? best : mostReadable;
}

void SetTextColor(QPalette& palette, QPalette::ColorRole role, const QColor& text,
                  const QColor& back) {
    const QColor readable = ReadableOnFace(text, back);
    palette.setColor(QPalette::Active, role, readable);
    palette.setColor(QPalette::Inactive, role, readable);
    palette.setColor(QPalette::Disabled, role, DisabledTextColor(readable, back));
}

void ApplySchemeListColors(QWidget& list) {
    if (!ZORGUI || !ZORGUI->UseSkin()) return;
    const QColor back = fromBgr(ZORGUI->Color(25));
    const QColor text = fromBgr(ZORGUI->Color(26));
    // Disabled, a list is greyed as a disabled edit is: on the form's colour, its text faded
    // on it.
    const QColor formBack = fromBgr(ZORGUI->Color(23));
    QPalette p = list.palette();
    for (const auto role : {QPalette::Button, QPalette::Base, QPalette::Window}) {
        p.setColor(QPalette::Active, role, back);
        p.setColor(QPalette::Inactive, role, back);
        p.setColor(QPalette::Disabled, role, formBack);
    }
    // Enabled, the text is readable on the list's colour; disabled, faded on the form's.
    for (const auto role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
        SetTextColor(p, role, text, formBack);
        const QColor readable = ReadableOnFace(text, back);
        p.setColor(QPalette::Active, role, readable);
        p.setColor(QPalette::Inactive, role, readable);
    }
    // A closed drop-down list's face is shaded from about a third lighter than its button colour
    // at the top to a little lighter at the bottom: it is given one darker by that third, so
    // that the face is the list colour at its lightest and the text stays readable on all of it.
    if (qobject_cast<QComboBox*>(&list)) {
        p.setColor(QPalette::Active, QPalette::Button, back.darker(134));
        p.setColor(QPalette::Inactive, QPalette::Button, back.darker(134));
    }
    list.setPalette(p);
    // The opened list of a drop-down is a window of its own, which a style with menu-like
    // drop-downs gives the menus' light colours: its rows take the list colours explicitly.
    if (auto* combo = qobject_cast<QComboBox*>(&list)) combo->view()->setPalette(p);
}

// ---- TMBSilent -----------------------------------------------------------------------------

TMBSilent::TMBSilent(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, 0, kMargin, 8);
    layout->addStretch(1);
    Panel1 = new QPushButton(this);
    layout->addWidget(Panel1, 0, Qt::AlignHCenter);
    tClose = new QTimer(this);
    tClose->setSingleShot(true);
    tClose->setInterval(5000);
    connect(Panel1, &QPushButton::clicked, this, &QDialog::accept);
    connect(tClose, &QTimer::timeout, this, &QDialog::reject);
    resize(447, 140);
}

void TMBSilent::Setup(const QString& caption, const QString& message, const QString& buttonText) {
    ApplySchemeColors(*this, false);
    setWindowTitle(caption);
    QFont bold = Panel1->font();
    bold.setBold(true);
    Panel1->setFont(bold);
    Panel1->setText(buttonText);
    message_ = message;
    const int w = std::max(kMinTextWidth, fontMetrics().horizontalAdvance(message));
    Panel1->setFixedWidth(w);
    resize(w + 2 * kMargin, height());
}

void TMBSilent::SetCloseDelay(int ms) {
    tClose->setInterval(ms);
    tClose->start();
}

void TMBSilent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int boxHeight = height() - 56;
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    const int y = (boxHeight - fontMetrics().height()) / 2;
    p.drawText(QRect(kMargin, y, width() - 2 * kMargin, fontMetrics().height()),
               Qt::AlignLeft | Qt::AlignVCenter, message_);
}

// ---- TNamenInput, TStringEdit, TSideToSave ------------------------------------------------

TNamenInput::TNamenInput(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::Tool, true);
    ApplySchemeColors(*this, true);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Edit1 = new QLineEdit(this);
    Edit1->setMinimumWidth(425);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    addEditButtons(*this, *layout, *Edit1, BitBtn1, BitBtn2);
}

void TNamenInput::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Edit1->selectAll();
    Edit1->setFocus(Qt::OtherFocusReason);
}

TStringEdit::TStringEdit(QWidget* parent) : QDialog(parent) {
    ApplySchemeColors(*this, true);
    auto* layout = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    Edit1->setMinimumWidth(353);
    layout->addWidget(Edit1);
    addEditButtons(*this, *layout, *Edit1, BitBtn1, BitBtn2);
}

TSideToSave::TSideToSave(QWidget* parent) : QDialog(parent) {
    ApplySchemeColors(*this, false);
    const QString caption = text(1187, "Curve to save");
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(caption, this);
    auto* groupLayout = new QVBoxLayout(group);
    Items[0] = new QRadioButton(text(1117, "Measurement"), group);
    Items[1] = new QRadioButton(text(438, "Reference"), group);
    groupLayout->addWidget(Items[0]);
    groupLayout->addWidget(Items[1]);
    layout->addWidget(group);
    auto* row = new QHBoxLayout;
    bOk = new QPushButton(text(295, "Save"), this);
    BitBtn1 = new QPushButton(text(408, "Cancel"), this);
    row->addStretch();
    row->addWidget(bOk);
    row->addWidget(BitBtn1);
    layout->addLayout(row);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    Items[0]->setChecked(true);
}

int TSideToSave::ItemIndex() const {
    return Items[1]->isChecked() ? 1 : Items[0]->isChecked() ? 0 : -1;
}

void TSideToSave::SetItemIndex(int index) {
    if (index >= 0 && index < 2) Items[index]->setChecked(true);
}

// ---- TFortschritt ----------------------------------------------------------------------------

TFortschritt::TFortschritt(QWidget* parent) : QWidget(parent, Qt::Tool) {
    ApplySchemeColors(*this, false);
    auto* layout = new QVBoxLayout(this);
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 0);
    Gauge1->setValue(0);
    Gauge1->setMinimumSize(401, 52);
    // The gauge: scheme colours 25 (back) and 26 (bar), else white and black.
    const bool skin = ZORGUI && ZORGUI->UseSkin();
    QPalette gauge = Gauge1->palette();
    gauge.setColor(QPalette::Base, skin ? fromBgr(ZORGUI->Color(25)) : QColor(Qt::white));
    gauge.setColor(QPalette::Window, gauge.color(QPalette::Base));
    gauge.setColor(QPalette::Highlight, skin ? fromBgr(ZORGUI->Color(26)) : QColor(Qt::black));
    Gauge1->setPalette(gauge);
    Gauge1->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: %1; border: 1px solid "
                       "%2; } QProgressBar::chunk { background-color: %2; }")
            .arg(gauge.color(QPalette::Base).name(), gauge.color(QPalette::Highlight).name()));
    layout->addWidget(Gauge1);
    resize(421, 67);
}

void TFortschritt::SetCaption(const QString& text) {
    setWindowTitle(text);
}

void TFortschritt::SetMaximum(int count) {
    Gauge1->setMaximum(std::max(0, roundCounts(count)));
    Gauge1->setValue(std::max(0, Gauge1->value()));
}

void TFortschritt::SetPosition(int count) {
    const int p = roundCounts(count);
    if (p > Gauge1->value()) Gauge1->setValue(std::min(p, Gauge1->maximum()));
}

int TFortschritt::Maximum() const {
    return Gauge1->maximum();
}
int TFortschritt::Progress() const {
    return std::max(0, Gauge1->value());
}

void InstallProgressWindowForms() {
    SetProgressWindowHandler([](const ProgressWindowEvent& e) {
        static std::map<std::uint64_t, std::unique_ptr<TFortschritt>> forms;
        switch (e.kind) {
        case ProgressWindowEvent::Kind::Open: {
            auto form = std::make_unique<TFortschritt>();
            form->SetCaption(QString::fromStdString(e.caption));
            form->SetMaximum(e.maximum);
            forms[e.id] = std::move(form);
            break;
        }
        case ProgressWindowEvent::Kind::Show:
            if (auto it = forms.find(e.id); it != forms.end()) {
                TFortschritt& form = *it->second;
                if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                    QRect frame = form.frameGeometry();
                    frame.moveCenter(screen->availableGeometry().center());
                    form.move(frame.topLeft());
                }
                form.show();
                form.raise();
            }
            break;
        case ProgressWindowEvent::Kind::Position:
            if (auto it = forms.find(e.id); it != forms.end()) it->second->SetPosition(e.position);
            break;
        case ProgressWindowEvent::Kind::Close:
            forms.erase(e.id);
            break;
        }
    });
}

// ---- TLevelInfo ----------------------------------------------------------------------------

TLevelInfo::TLevelInfo(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setWindowTitle(QStringLiteral("LEVELPROBLEM"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAutoFillBackground(true);
    QFont f = Label1->font();
    f.setPixelSize(19);
    Label1->setFont(f);
    layout->addWidget(Label1);
    setColors(QColor(0, 0, 0x80), Qt::red);
    resize(457, 58);
    centre();
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TLevelInfo::Timer1Timer);
}

void TLevelInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Timer1->start();
}

void TLevelInfo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Timer1->stop();
}

void TLevelInfo::setColors(const QColor& textColor, const QColor& back) {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, textColor);
    p.setColor(QPalette::Window, back);
    Label1->setPalette(p);
}

// Opens centred on the screen, at the height its text needs.
void TLevelInfo::centre() {
    const QWidget* owner = parentWidget();
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TLevelInfo::ShowText(const QString& message, int lines) {
    setFixedHeight(lines == 2 ? 70 : 35);
    if (!isVisible()) centre();
    Label1->setText(message.left(255));
    setColors(Qt::yellow, Qt::red);
}

void TLevelInfo::Timer1Timer() {
    if (blink_) {
        blink_ = false;
        setColors(Qt::red, Qt::yellow);
    } else {
        blink_ = true;
        setColors(Qt::yellow, Qt::red);
    }
}

} // namespace quorvel
