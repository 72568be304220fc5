#include "room/ui/room_output.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "graphics/graph_axes.h"
#include "platform/text.h"
#include "room/ui/room_painters.h"
#include "toolbars/tb_item.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPalette>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

class ActivationWatch : public QObject {
public:
    ActivationWatch(QWidget& window, std::function<void()> activate)
        : QObject(&window), window_(window), activate_(std::move(activate)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool shown = event->type() == QEvent::Show;
        const bool activated =
            event->type() == QEvent::ActivationChange && window_.isActiveWindow();
        if (watched == &window_ && (shown || activated))
            QTimer::singleShot(0, this, [this] { activate_(); });
        return false;
    }

private:
    QWidget& window_;
    std::function<void()> activate_;
};

std::int32_t fromQColor(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Remembered for the run, as the dialog remembers them.
QString& lastPictureFolder() {
    static QString folder;
    return folder;
}
int& lastPictureFilter() {
    static int index = 1;
    return index;
}

} // namespace

std::vector<PictureEncoderEntry> PictureEncoderList() {
    std::vector<PictureEncoderEntry> list;
    for (const TPICSAVE& e : PictureEncoders()) {
        std::string ext = e.Ext;
        if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
        list.push_back({e.Format, platform::ToLowerAscii(ext), e.Description});
    }
    if (list.empty())
        list = {{"png", "png", "PNG"}, {"jpeg", "jpg", "JPEG"}, {"bmp", "bmp", "BMP"}};
    return list;
}

std::optional<PictureChoice> RunPictureSaveDialog(QWidget* parent) {
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    QStringList filters;
    for (const PictureEncoderEntry& e : encoders)
        filters << QString::fromStdString(e.description + " (*." + e.extension + ")");
    QFileDialog dialog(parent, QString::fromStdString(LanguageText(193)), lastPictureFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    const int remembered = std::clamp(lastPictureFilter(), 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[remembered - 1]);
    if (!GlobalSettings().Reg.OPromt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    PictureChoice choice;
    choice.fileName = dialog.selectedFiles().front().toStdString();
    choice.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (choice.filterIndex < 1) choice.filterIndex = 1;
    lastPictureFilter() = choice.filterIndex;
    lastPictureFolder() = QFileInfo(dialog.selectedFiles().front()).absolutePath();
    return choice;
}

namespace {

bool writePicture(const QImage& image, const PictureChoice& choice, std::string* error) {
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    if (choice.filterIndex < 1 || choice.filterIndex > static_cast<int>(encoders.size())) {
        if (error) *error = "no such picture type";
        return false;
    }
    const PictureEncoderEntry& encoder = encoders[static_cast<std::size_t>(choice.filterIndex - 1)];
    QString name = QString::fromStdString(choice.fileName);
    if (QFileInfo(name).suffix().isEmpty()) name += "." + QString::fromStdString(encoder.extension);
    QImageWriter writer(name, QByteArray::fromStdString(encoder.format));
    if (encoder.format == "jpeg" || encoder.format == "jpg") {
        const std::int32_t quality = GlobalSettings().Anzeige.JPEG;
        writer.setQuality(quality > 0 && quality <= 100 ? quality : 75);
    }
    // JPEG and BMP have no alpha; the pictures are opaque anyway.
    const QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    if (writer.write(opaque)) return true;
    if (error) *error = writer.errorString().toStdString();
    return false;
}

} // namespace

bool SavePicture(const QImage& image, const PictureChoice& choice, const std::string& owner) {
    std::string error;
    if (writePicture(image, choice, &error)) return true;
    ShowInformation(LanguageText(515) + ": " + choice.fileName + "\r" + error);
    ReportError(owner + " picture not written: " + choice.fileName + ", " + error);
    return false;
}

bool RunPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

std::string WindowFontName() {
    const std::string& name = DisplayFontName();
    if (!name.empty()) return name;
    return QApplication::font().family().toStdString();
}

std::int32_t WindowColour() {
    const TZORGUI& scheme = RoomColourScheme();
    if (scheme.UseSkin()) return static_cast<std::int32_t>(scheme.Color(23));
    return fromQColor(QApplication::palette().color(QPalette::Button));
}

std::int32_t WindowFontColour() {
    const TZORGUI& scheme = RoomColourScheme();
    if (scheme.UseSkin()) return static_cast<std::int32_t>(scheme.Color(24));
    return fromQColor(QApplication::palette().color(QPalette::ButtonText));
}

QColor ToQColor(std::int32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QVBoxLayout* SetUpWindowFrame(QDialog& window, std::int32_t windowColour, std::int32_t fontColour) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, ToQColor(windowColour));
    palette.setColor(QPalette::WindowText, ToQColor(fontColour));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void RunOnActivation(QWidget& window, std::function<void()> activate) {
    new ActivationWatch(window, std::move(activate));
}

TTBCustomItem* AddMenuItem(TTBCustomItem& parent, const std::string& caption,
                           std::function<void()> click) {
    TTBCustomItem* item = parent.AddNew<TTBItem>();
    item->SetCaption(caption);
    item->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return item;
}

void ShowInformation(const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.icon = MessageIcon::Information;
    ShowMessageBox(request);
}

} // namespace quorvel
