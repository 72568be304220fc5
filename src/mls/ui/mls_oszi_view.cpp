/*
 * Lets the user set up the oscilloscope and draws its picture. Each control writes its value
 * straight into the TOsziSettings object it shares with the capture thread, and callbacks tell the
 * owner when to repaint or to stop and restart a run. TFoszi::Init has to follow construction,
 * since it completes the range lists and selects the stored values. Painting works in two layers:
 * a cached bitmap with grid and labels, rebuilt only when it is marked stale or the size differs,
 * and the two traces drawn over it at each paint. Both layers take their colours from the
 * program's colour scheme.
 */
#include "mls/ui/mls_oszi_view.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/clamping_spin_box.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "mls/ui/spin_value_menu.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr QColor kLampNoTrigger(220, 40, 40);
constexpr QColor kLampTriggered(40, 200, 60);

// Colour n of the program's colour scheme (the factory scheme without a program).
QColor schemeColour(int n) {
    // The scheme is read anew at each call, so the traces follow a scheme change at the next
    // paint. The grid keeps its old colours until its bitmap is redrawn, which takes
    // TOsziScope::Invalidate or a new size.
    TGUIScheme scheme;
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(scheme);
    else
        TZORGUI::DefaultScheme(0, scheme);
    return PlatformColour(scheme.Color(n));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The range lists hold the eight scaled entries; "GND" and "off" come from the language texts
// once they are loaded.
void addLanguageEntries(QComboBox* list) {
    // With the two texts added the count is 10, so a second call adds nothing and Init may run
    // repeatedly. The added entries get the indices 8 and 9, which are stored as range values like
    // the scaled ones.
    if (list->count() != 8) return;
    list->addItem(text(LanguageText(882)));
    list->addItem(text(LanguageText(135)));
}

} // namespace

// ---- settings frame -------------------------------------------------------------------------

namespace {
QString lt(int n) {
    return QString::fromStdString(LanguageText(n));
}
} // namespace

QSpinBox* TFoszi::spin(const char* name, int low, int high) {
    auto* edit = new TClampingSpinBox(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(low, high);
    return edit;
}

QWidget* TFoszi::withPresets(QSpinBox* edit, std::initializer_list<int> values,
                             const char* menuName) {
    // The returned box goes into the grid in place of the bare edit. A preset that changes the
    // edit's value reaches the settings through the edit's own valueChanged handlers.
    return SpinEditWithValueMenu(this, edit, menuName, values,
                                 [](int v) { return std::to_string(v); })
        .box;
}

TFoszi::TFoszi(TOsziSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("TFoszi"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    cbYMic = new QComboBox(this);
    cbYMic->setObjectName(QStringLiteral("cbYMic"));
    cbYRef = new QComboBox(this);
    cbYRef->setObjectName(QStringLiteral("cbYRef"));
    seMicOffset = spin("seMicOffset", -100, 100);
    seRefOffset = spin("seRefOffset", -100, 100);
    ACMic = new QCheckBox(lt(2125), this);
    ACMic->setObjectName(QStringLiteral("ACMic"));
    ACRef = new QCheckBox(lt(2125), this);
    ACRef->setObjectName(QStringLiteral("ACRef"));
    const std::initializer_list<int> offsets = {0, 25, 50, -25, -50};
    // Builds the group of one channel; the calls stack the groups from top to bottom. The controls
    // passed in were created as children of the frame, and Qt makes them children of the group
    // once they are laid out in it.
    const auto channel = [&](const char* name, const char* title, QComboBox* range,
                             QSpinBox* offset, QCheckBox* ac, const char* menu) {
        auto* group = new QGroupBox(QString::fromLatin1(title), this);
        group->setObjectName(QString::fromLatin1(name));
        auto* grid = new QGridLayout(group);
        grid->addWidget(range, 0, 0, 1, 2);
        grid->addWidget(new QLabel(lt(2120), group), 1, 0);
        grid->addWidget(withPresets(offset, offsets, menu), 1, 1);
        grid->addWidget(ac, 2, 0, 1, 2);
        layout->addWidget(group);
    };
    channel("gbMIC", "MIC", cbYMic, seMicOffset, ACMic, "ampPop");
    channel("gbREF", "REF", cbYRef, seRefOffset, ACRef, "refampPop");

    auto* trigger = new QGroupBox(lt(2121), this);
    trigger->setObjectName(QStringLiteral("GroupBox1"));
    auto* tgrid = new QGridLayout(trigger);
    cbTSource = new QComboBox(trigger);
    cbTSource->setObjectName(QStringLiteral("cbTSource"));
    // The first item added becomes the current one and emits currentIndexChanged. The handler for
    // that signal is connected further down, so filling the list does not overwrite the stored
    // TriggerSource with 0.
    cbTSource->addItems({QStringLiteral("MIC"), QStringLiteral("REF")});
    sTrigger = new QFrame(trigger);
    sTrigger->setObjectName(QStringLiteral("sTrigger"));
    sTrigger->setFixedSize(14, 14);
    sTrigger->setAutoFillBackground(true);
    seTLevel = spin("seTLevel", -100, 100);
    seTDelay = spin("seTDelay", -100, 100);
    TNeg = new QCheckBox(lt(2122), trigger);
    TNeg->setObjectName(QStringLiteral("TNeg"));
    tgrid->addWidget(cbTSource, 0, 0);
    tgrid->addWidget(sTrigger, 0, 1, Qt::AlignRight);
    tgrid->addWidget(new QLabel(lt(2123), trigger), 1, 0);
    tgrid->addWidget(withPresets(seTLevel, {75, 50, 30, 10, -10, -30, -50, -75}, "triggerPop"), 1,
                     1);
    tgrid->addWidget(new QLabel(lt(2124), trigger), 2, 0);
    tgrid->addWidget(withPresets(seTDelay, offsets, "delayPop"), 2, 1);
    tgrid->addWidget(TNeg, 3, 0, 1, 2);
    layout->addWidget(trigger);

    auto* time = new QGroupBox(lt(2126), this);
    time->setObjectName(QStringLiteral("gbTime"));
    auto* trow = new QVBoxLayout(time);
    cbTime = new QComboBox(time);
    cbTime->setObjectName(QStringLiteral("cbTime"));
    for (std::int32_t i = 0; i < kOsziTimeBaseCount; ++i)
        cbTime->addItem(text(OsziTimeBaseText(i)));
    trow->addWidget(cbTime);
    layout->addWidget(time);
    // Takes up the spare height, so that the groups keep together at the top.
    layout->addStretch(1);

    // Only the scaled ranges go in here. addLanguageEntries relies on finding exactly these eight.
    for (QComboBox* list : {cbYMic, cbYRef})
        for (std::int32_t i = 0; i < 8; ++i)
            list->addItem(text(OsziRangeText(i)));
    SetTriggerLamp(kOsziLampOff);

    // The handlers store each value as it changes; the thread reads them at its next round.
    connect(cbTSource, &QComboBox::currentIndexChanged, this,
            [this](int i) { settings_.TriggerSource = i == 1 ? 1 : 0; });
    connect(seTLevel, &QSpinBox::valueChanged, this, [this](int v) { settings_.TriggerLevel = v; });
    connect(seMicOffset, &QSpinBox::valueChanged, this, [this](int v) {
        settings_.MicOffset = v;
        if (onRangeChange) onRangeChange();
    });
    connect(seRefOffset, &QSpinBox::valueChanged, this, [this](int v) {
        settings_.RefOffset = v;
        if (onRangeChange) onRangeChange();
    });
    // The old value that exchange returns is not needed; the call serves as an atomic store.
    connect(seTDelay, &QSpinBox::valueChanged, this,
            [this](int v) { settings_.TriggerDelay.exchange(v); });
    connect(TNeg, &QCheckBox::toggled, this, [this](bool on) { settings_.FallingSlope = on; });
    connect(ACMic, &QCheckBox::toggled, this, [this](bool on) { settings_.ACMic = on; });
    connect(ACRef, &QCheckBox::toggled, this, [this](bool on) { settings_.ACRef = on; });
    // QComboBox emits activated for the user's choice only, so selecting the stored range in Init
    // does not come through here.
    connect(cbYMic, &QComboBox::activated, this, [this] { cbYChange(cbYMic, settings_.MicRange); });
    connect(cbYRef, &QComboBox::activated, this, [this] { cbYChange(cbYRef, settings_.RefRange); });
    // The stored values are kept with the program's settings as they change.
    for (QSpinBox* edit : {seTLevel, seMicOffset, seRefOffset, seTDelay})
        connect(edit, &QSpinBox::valueChanged, this, [this] { settings_.Save(); });
    // Qt calls slots in the order they were connected. This one comes after the handler that
    // stores the source, so Save already sees the new value; the same holds for the four spin
    // edits above.
    connect(cbTSource, &QComboBox::currentIndexChanged, this, [this] { settings_.Save(); });
    // As activated is not emitted by setCurrentIndex, loading the stored time base leaves a
    // running oscilloscope alone. Choosing the current entry again does emit it, and so stops and
    // restarts the run.
    connect(cbTime, &QComboBox::activated, this, &TFoszi::cbTimeChange);
}

void TFoszi::Init() {
    ApplySchemeColors(*this, true);
    // The language entries must be there before the selection below: a stored range of 8 or 9 has
    // no entry in a list of eight and would leave nothing selected.
    for (QComboBox* list : {cbYMic, cbYRef})
        addLanguageEntries(list);
    // Without the blockers, showing the stored values would save the settings and ask for repaints
    // while the frame is still being filled. The check boxes need none, as their handlers only
    // write back the value just read.
    const QSignalBlocker b1(cbYMic), b2(cbYRef), b3(cbTSource), b4(seTLevel), b5(cbTime),
        b6(seMicOffset), b7(seRefOffset), b8(seTDelay);
    cbYMic->setCurrentIndex(settings_.MicRange);
    cbYRef->setCurrentIndex(settings_.RefRange);
    cbTSource->setCurrentIndex(settings_.TriggerSource);
    seTLevel->setValue(settings_.TriggerLevel);
    cbTime->setCurrentIndex(settings_.TimeBase);
    seMicOffset->setValue(settings_.MicOffset);
    seRefOffset->setValue(settings_.RefOffset);
    seTDelay->setValue(settings_.TriggerDelay);
    TNeg->setChecked(settings_.FallingSlope);
    ACMic->setChecked(settings_.ACMic);
    ACRef->setChecked(settings_.ACRef);
    for (QComboBox* list : {cbYMic, cbYRef})
        list->setToolTip(list->currentText());
}

void TFoszi::SetTriggerLamp(std::int32_t state) {
    lamp_ = state;
    QPalette palette = sTrigger->palette();
    // An unlit lamp takes the window's own colour and so blends into the frame; any state other
    // than the two lit ones ends up there.
    const QColor colour = state == kOsziLampNoTrigger ? kLampNoTrigger
                          : state == kOsziLampTriggered
                              ? kLampTriggered
                              : QApplication::palette().color(QPalette::Inactive, QPalette::Window);
    palette.setColor(QPalette::Window, colour);
    sTrigger->setPalette(palette);
}

void TFoszi::cbYChange(QComboBox* list, std::atomic<std::int32_t>& value) {
    // A list without a selection has the index -1, which is stored as 0. The value is set before
    // Save and the callback, so that both work with the new range.
    value = std::max(0, list->currentIndex());
    list->setToolTip(list->currentText());
    settings_.Save();
    if (onRangeChange) onRangeChange();
}

void TFoszi::cbTimeChange(int entry) {
    try {
        // The run is stopped before the time base changes and started again only if it had been
        // running. Without a stop callback it counts as not running, and no restart follows.
        const bool running = onTimeBaseStop && onTimeBaseStop();
        settings_.TimeBase = std::clamp(entry, 0, kOsziTimeBaseCount - 1);
        settings_.Save();
        if (onRangeChange) onRangeChange();
        if (running && onTimeBaseRestart) onTimeBaseRestart();
    } catch (...) {
        ReportError("Set Oszi X Range ID: " + std::to_string(entry));
    }
}

// ---- scope ----------------------------------------------------------------------------------

void TOsziScope::DrawScopeGrid(QSize size, const TOsziSettings& settings) {
    // Leaves needsRecalc_ set, so the grid is drawn once the view has a size.
    if (size.isEmpty()) return;
    if (bitmap_.size() != size) bitmap_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    bitmap_.fill(schemeColour(1));
    QPainter p(&bitmap_);
    const double w = size.width();
    const double h = size.height();
    p.setPen(schemeColour(3));
    for (int i = 1; i <= 9; ++i) {
        p.drawLine(QPointF(0, i * h / 10), QPointF(w, i * h / 10));
        p.drawLine(QPointF(i * w / 10, 0), QPointF(i * w / 10, h));
    }
    // Ticks on the centre cross: short every hundredth, long every twentieth.
    for (int i = 1; i < 100; ++i) {
        // At a width of 500 a short tick on the vertical centre line runs from 247 to 253 and a
        // long one from 245 to 255.
        const bool longTick = i % 5 == 0;
        const double y = i * h / 100;
        const double x = i * w / 100;
        p.drawLine(QPointF(w * (longTick ? 0.49 : 0.494), y),
                   QPointF(w * (longTick ? 0.51 : 0.506), y));
        p.drawLine(QPointF(x, h * (longTick ? 0.488 : 0.492)),
                   QPointF(x, h * (longTick ? 0.512 : 0.508)));
    }
    p.setPen(schemeColour(4));
    const double line = p.fontMetrics().height();
    // drawText takes the baseline, so the ascent is added to make y the top of the text. With a
    // font height of 15 the three labels start at 0, 18 and 36.
    const auto label = [&](double y, const std::string& s) {
        p.drawText(QPointF(5, y + p.fontMetrics().ascent()), text(s));
    };
    label(0, "X: " + OsziTimeBaseText(settings.TimeBase));
    label(1.2 * line, "MIC Y: " + OsziRangeText(settings.MicRange));
    label(2.4 * line, "REF Y: " + OsziRangeText(settings.RefRange));
    needsRecalc_ = false;
}

void TOsziScope::Paint(QPainter& p, const QRect& r, TOsziSettings& settings,
                       std::span<const double> mic, std::span<const double> ref, double lineWidth) {
    if (bitmap_.size() != r.size()) needsRecalc_ = true;
    if (needsRecalc_) DrawScopeGrid(r.size(), settings);
    // The bitmap covers the whole view, so it has to go down before the traces.
    p.drawImage(r.topLeft(), bitmap_);
    const double w = r.width();
    const double h = r.height();
    p.setRenderHint(QPainter::Antialiasing);
    const auto trace = [&](std::span<const double> values, std::atomic<std::int32_t>& range,
                           std::int32_t offset, const QColor& colour, std::size_t minPoints) {
        // The minimum differs by trace: three samples are enough for the reference, while the
        // microphone needs four.
        if (values.size() < minPoints) return;
        TOsziGain gain = OsziTraceGain(range, h);
        // This writes into the shared settings, so the next paint looks up the gain of entry 4.
        if (!gain.Known) range = 4; // drawn this once with the fall-back gain
        if (!gain.Drawn) return;
        const double centre = OsziTraceCentre(h, offset);
        const double n = static_cast<double>(values.size());
        QPainterPath path;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Samples are spread by w / n: 1000 samples on 500 pixels lie 0.5 apart, the last at
            // 499.5. The value is subtracted because y grows downwards, so positive samples rise
            // above the centre.
            const QPointF point(r.left() + static_cast<double>(i) * w / n,
                                r.top() + centre - values[i] * gain.Gain);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        p.setPen(
            QPen(colour, std::max(1.0, lineWidth), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    // Nothing is drawn for a screen of two samples or fewer.
    if (mic.size() > 2 || ref.size() > 2) {
        trace(mic, settings.MicRange, settings.MicOffset, OsziMicColour(), 4);
        trace(ref, settings.RefRange, settings.RefOffset, OsziRefColour(), 3);
    }
}

void PaintOsziScale(QPainter& p, const QRect& r, bool right) {
    // Ticks and labels start from the edge facing the scope: the left edge for a scale on the
    // right, the right edge for one on the left.
    const Qt::Alignment align = (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    for (int i = 0; i <= 10; ++i) {
        const int y = r.top() + i * r.height() / 10;
        p.drawLine(right ? r.left() : r.right() - 4, y, right ? r.left() + 4 : r.right(), y);
        // With top 0 and height 200 the 100% label is centred at 8 instead of 0, and the -100%
        // label at 191. The view must be at least 17 pixels high, as std::clamp requires a lower
        // bound that does not exceed the upper one.
        const int labelY = std::clamp(y, r.top() + 8, r.bottom() - 8); // the end labels stay in
        p.drawText(QRect(r.left() + (right ? 6 : 0), labelY - 8, r.width() - 8, 16), align,
                   QString::number(100 - 20 * i) + QStringLiteral("%"));
    }
}

QColor OsziMicColour() {
    return schemeColour(2);
}

QColor OsziRefColour() {
    return schemeColour(9);
}

} // namespace quorvel
