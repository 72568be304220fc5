/*
 * Shows how to wire the sound card for a chosen measurement: three choices are folded into an
 * index, a table turns the index into a picture, and a custom widget paints it. The radio buttons
 * lead to changed(), which reads their state afresh, corrects a combination that is not offered,
 * and then updates picture and status line together. FillMeasurementList sets the captions and
 * makes the first call of changed(), so it has to run after the controls exist.
 */
#include "app/ui/hw_info.h"

#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

namespace quorvel {

namespace {

QString text(int n) {
    return QString::fromStdString(LanguageText(n));
}

// The picture's labels; a language file older than they are leaves them English.
QString pictureText(int n, const char* fallback) {
    return QString::fromStdString(LanguageTextOr(n, fallback));
}

} // namespace

// Packs three choices into one number: the measurement counts in steps of 4, the connection adds 0
// or 1, the external loop adds 2. Measurement 1, connection 1 and external give 4 + 1 + 2 = 7.
// Arguments are not checked; with measurement 0 to 2 and connection 0 or 1 the results are 0 to 11
// without overlap.
int HWInfoIndex(int measurement, int connection, bool external) {
    return 4 * measurement + connection + (external ? 2 : 0);
}

HWPicture HWInfoPictureFor(int index) {
    // Four entries per measurement: connection 0 and 1 with the internal loop, then 0 and 1 with
    // the external one. Index 6 (measurement 1, connection 0, external) gives 4, LiveExternal;
    // index 7 gives 3, External. The numbers are cast straight to HWPicture, so they must stay in
    // step with that enum's values.
    static constexpr std::array<int, 12> kTable = {1, 2, 2, 2, 1, 2, 4, 3, 1, 2, 4, 3};
    // An index outside the table yields the empty picture instead of a read past the array.
    if (index < 0 || index >= static_cast<int>(kTable.size())) return HWPicture::None;
    return static_cast<HWPicture>(kTable[static_cast<std::size_t>(index)]);
}

// The hook-up drawing: the sound card on the left with its output and its two inputs, the
// device under test (or amplifier and loudspeaker with the microphone) on the right, and the
// reference loop drawn where it is made.
class THWPicture : public QWidget {
public:
    explicit THWPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("HWPicture"));
        setMinimumSize(420, 220);
    }
    void SetPicture(HWPicture p) {
        picture_ = p;
        update();
    }
    HWPicture Picture() const { return picture_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A press on the picture closes the window as one on the form does.
        if (auto* d = qobject_cast<QDialog*>(window())) d->accept();
        // Keeps the press from travelling on to the dialog's own mousePressEvent, which would
        // accept the dialog a second time.
        event->accept();
    }
    // Works out its coordinates from the current size at each paint: the card keeps to the left
    // edge, the device sits near the middle, and loudspeaker and microphone are measured from the
    // right edge, so a wider window only lengthens the wires.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        p.setPen(QPen(ink, 2));
        if (picture_ == HWPicture::None) return;
        const int w = width();
        const int h = height();
        const QRect card(10, h / 2 - 70, 110, 140);
        p.drawRect(card);
        p.drawText(card.adjusted(0, 4, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                   pictureText(3962, "Sound card"));
        const QPoint out(card.right(), card.top() + 35);
        const QPoint inRef(card.right(), card.top() + 80);
        const QPoint inMeas(card.right(), card.top() + 115);
        p.drawText(QRect(card.left(), out.y() - 8, card.width() - 6, 16), Qt::AlignRight,
                   pictureText(3963, "Out"));
        p.drawText(QRect(card.left(), inRef.y() - 8, card.width() - 6, 16), Qt::AlignRight,
                   pictureText(3964, "In L (Ref)"));
        p.drawText(QRect(card.left(), inMeas.y() - 8, card.width() - 6, 16), Qt::AlignRight,
                   pictureText(3965, "In R (Mic)"));
        const bool acoustic = picture_ != HWPicture::Direct;
        // The device under test.
        const QRect dut(w / 2 - 40, out.y() - 20, 90, 40);
        p.drawRect(dut);
        p.drawText(dut, Qt::AlignCenter,
                   acoustic ? pictureText(3966, "Amplifier") : pictureText(3967, "Device"));
        p.drawLine(out, QPoint(dut.left(), out.y()));
        if (acoustic) {
            // Loudspeaker, the path through the air and the microphone.
            const QPoint cone(w - 70, out.y());
            p.drawLine(QPoint(dut.right(), out.y()), cone);
            const QPolygon speaker(
                {QPoint(cone.x(), cone.y() - 10), QPoint(cone.x() + 10, cone.y() - 10),
                 QPoint(cone.x() + 25, cone.y() - 25), QPoint(cone.x() + 25, cone.y() + 25),
                 QPoint(cone.x() + 10, cone.y() + 10), QPoint(cone.x(), cone.y() + 10)});
            p.drawPolygon(speaker);
            const QPoint mic(w - 45, inMeas.y());
            p.drawEllipse(mic, 8, 8);
            p.setPen(QPen(ink, 1, Qt::DashLine));
            p.drawLine(QPoint(cone.x() + 20, cone.y() + 28), QPoint(mic.x(), mic.y() - 12));
            p.setPen(QPen(ink, 2));
            p.drawLine(QPoint(mic.x() - 8, mic.y()), inMeas);
        } else {
            p.drawLine(QPoint(dut.right(), out.y()), QPoint(dut.right() + 30, out.y()));
            p.drawLine(QPoint(dut.right() + 30, out.y()), QPoint(dut.right() + 30, inMeas.y()));
            p.drawLine(QPoint(dut.right() + 30, inMeas.y()), inMeas);
        }
        // The loop branches off 35 pixels right of the card, at x = 119 + 35 = 154. At the minimum
        // width of 420 the device starts at x = 170, so a larger offset or a smaller minimum would
        // run the loop into it.
        const int split = card.right() + 35;
        switch (picture_) {
        case HWPicture::Direct:
        case HWPicture::External:
        case HWPicture::LiveExternal:
            // The reference loop outside the card: the output also feeds the left input.
            p.drawEllipse(QPoint(split, out.y()), 3, 3);
            p.drawLine(QPoint(split, out.y()), QPoint(split, inRef.y()));
            p.drawLine(QPoint(split, inRef.y()), inRef);
            if (picture_ == HWPicture::LiveExternal)
                p.drawText(QRect(split + 6, inRef.y() - 18, 160, 16), Qt::AlignLeft,
                           pictureText(3968, "Mixer / signal source"));
            break;
        case HWPicture::Internal:
            p.setPen(QPen(ink, 1, Qt::DotLine));
            p.drawLine(QPoint(card.right() - 70, out.y() + 8),
                       QPoint(card.right() - 70, inRef.y() - 8));
            break;
        case HWPicture::None:
            break;
        }
    }

private:
    HWPicture picture_ = HWPicture::None;
};

THWInfo::THWInfo(bool showOnStart, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("THWInfo"));
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* left = new QVBoxLayout;

    measurementBox_ = new QGroupBox(this);
    auto* ml = new QVBoxLayout(measurementBox_);
    RadioGroup1 = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(measurementBox_);
        // The button's id is its position, and changed() uses it as the measurement number in both
        // the picture index and the list of status texts; a new order of buttons needs both
        // adapted.
        RadioGroup1->addButton(b, i);
        ml->addWidget(b);
    }
    connectionBox_ = new QGroupBox(this);
    auto* cl = new QVBoxLayout(connectionBox_);
    RadioGroup2 = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(connectionBox_);
        RadioGroup2->addButton(b, i);
        cl->addWidget(b);
    }
    optionBox_ = new QGroupBox(this);
    auto* ol = new QVBoxLayout(optionBox_);
    RadioButton1 = new QRadioButton(optionBox_);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(optionBox_);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    // Checked before the signals are connected, because changed() uses picture_ and status_, which
    // do not exist yet here.
    RadioButton1->setChecked(true);
    ol->addWidget(RadioButton1);
    ol->addWidget(RadioButton2);
    cbShowOnStart = new QCheckBox(this);
    cbShowOnStart->setObjectName(QStringLiteral("cbShowOnStart"));
    cbShowOnStart->setChecked(showOnStart);
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // A panel, not the dialog's default button: the window takes Enter itself (keyPressEvent).
    BitBtn1->setAutoDefault(false);
    for (QWidget* widget : std::initializer_list<QWidget*>{measurementBox_, connectionBox_,
                                                           optionBox_, cbShowOnStart, BitBtn1})
        left->addWidget(widget);
    left->addStretch();
    row->addLayout(left);
    picture_ = new THWPicture(this);
    row->addWidget(picture_, 1);
    outer->addLayout(row);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusBar1"));
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setContentsMargins(5, 3, 5, 3);
    outer->addWidget(status_);

    connect(RadioGroup1, &QButtonGroup::idClicked, this, [this](int) { changed(); });
    connect(RadioGroup2, &QButtonGroup::idClicked, this, [this](int) { changed(); });
    // The two option buttons exclude each other within their box, so choosing RadioButton2 also
    // toggles RadioButton1 and this one connection covers both.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool) { changed(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Once every control is there: the exit button takes its panel colours with the others.
    ApplySchemeColors(*this, false);
    FillMeasurementList();
}

void THWInfo::FillMeasurementList() {
    setWindowTitle(text(642));
    BitBtn1->setText(text(56));
    measurementBox_->setTitle(text(549));
    const std::array<int, 3> kinds = {630, 631, 807};
    for (int i = 0; i < 3; ++i)
        RadioGroup1->button(i)->setText(text(kinds[static_cast<std::size_t>(i)]));
    connectionBox_->setTitle(text(550));
    RadioGroup2->button(0)->setText(text(553));
    RadioGroup2->button(1)->setText(text(552));
    optionBox_->setTitle(text(551));
    RadioButton1->setText(text(848));
    RadioButton2->setText(text(849));
    cbShowOnStart->setText(text(561));
    // Checking a button from code does not emit idClicked, hence the explicit changed() below. As
    // measurement 0 is now selected, that call also returns the loop to internal, so a repeated
    // call resets the user's choices.
    RadioGroup1->button(0)->setChecked(true);
    RadioGroup2->button(0)->setChecked(true);
    changed();
}

void THWInfo::changed() {
    // checkedId() is -1 when no button is checked; the clamp to 0 keeps the array subscript below
    // in range.
    const int measurement = std::max(0, RadioGroup1->checkedId());
    const int connection = std::max(0, RadioGroup2->checkedId());
    RadioButton2->setEnabled(measurement == 1 || measurement == 2);
    // Measurement 0 goes with the internal loop only, so an external choice left from another
    // measurement is undone before it is read below. The blocker keeps toggled from calling
    // changed() again from within itself; RadioButton2 is still unchecked.
    if (measurement == 0 && !RadioButton1->isChecked()) {
        const QSignalBlocker block(RadioButton1);
        RadioButton1->setChecked(true);
    }
    const bool external = RadioButton2->isChecked();
    picture_->SetPicture(HWInfoPictureFor(HWInfoIndex(measurement, connection, external)));
    const std::array<int, 3> with = {556, 557, 558};
    // Three texts, for connection, measurement and loop, are joined with no separator, so any
    // spacing between them has to come from the language texts.
    status_->setText(text(connection == 1 ? 554 : 555) +
                     text(with[static_cast<std::size_t>(measurement)]) +
                     text(external ? 560 : 559));
}

bool THWInfo::ShowOnStart() const {
    return cbShowOnStart->isChecked();
}

HWPicture THWInfo::Picture() const {
    return picture_->Picture();
}

QString THWInfo::StatusText() const {
    return status_->text();
}

// Escape accepts here, where QDialog by itself would reject, so these keys end the dialog with the
// same result as the button. A focused button or check box may use Space itself before it arrives
// here.
void THWInfo::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void THWInfo::mousePressEvent(QMouseEvent* event) {
    accept();
    event->accept();
}

} // namespace quorvel
