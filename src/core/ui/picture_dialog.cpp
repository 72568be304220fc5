/*
 * Lets the user choose where and as what type to save a picture, then writes it. The encoder list,
 * its 1-based filter index and the stored 0-based type tie the steps together. The dialog starts
 * from the stored folder and type, settles the typed name against the list, stores the result and
 * hands it back; the caller then passes that choice to the writer, which looks the index up in a
 * freshly built list.
 */
#include "core/ui/picture_dialog.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "platform/text.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>

namespace quorvel {

// Turns an extension pattern into a bare lower-case one, so "*.PNG" becomes "png", ready to
// compare with typed names.
std::vector<PictureEncoderEntry> PictureEncoderList() {
    std::vector<PictureEncoderEntry> list;
    for (const TPICSAVE& e : PictureEncoders()) {
        std::string ext = e.Ext;
        if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
        list.push_back({e.Format, platform::ToLowerAscii(ext), e.Description});
    }
    // The list is never empty, which the dialog relies on when it indexes the stored type without
    // a check.
    if (list.empty())
        list = {{"png", "png", "PNG"}, {"jpeg", "jpg", "JPEG"}, {"bmp", "bmp", "BMP"}};
    return list;
}

// The typed suffix is lower-cased first, so "a.JPG" matches "jpg". Only the part after the last
// dot counts. An index outside the list leaves an unknown suffix as it is.
PictureChoice FollowTypedExtension(const PictureChoice& choice) {
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    PictureChoice resolved = choice;
    const QString suffix = QFileInfo(QString::fromStdString(choice.fileName)).suffix();
    if (suffix.isEmpty()) return resolved; // the writer adds the chosen type's extension
    const std::string typed = platform::ToLowerAscii(suffix.toStdString());
    for (std::size_t i = 0; i < encoders.size(); ++i) {
        // "jpeg" and "tiff" name the types as well as "jpg" and "tif".
        if (typed == encoders[i].extension || typed == encoders[i].format) {
            resolved.filterIndex = static_cast<int>(i) + 1;
            return resolved;
        }
    }
    if (choice.filterIndex >= 1 && choice.filterIndex <= static_cast<int>(encoders.size()))
        resolved.fileName +=
            "." + encoders[static_cast<std::size_t>(choice.filterIndex - 1)].extension;
    return resolved;
}

// With 3 encoders a stored 2 gives filter 3, while -1 or 3 falls back to filter 1.
int StoredPictureFilter(int encoders) {
    const std::int32_t type = GlobalSettings().Save.PicType;
    return type >= 0 && type < encoders ? type + 1 : 1;
}

void KeepPictureChoice(const PictureChoice& choice) {
    TGlobalSettings& s = GlobalSettings();
    s.Laden.Bild = QFileInfo(QString::fromStdString(choice.fileName)).absolutePath().toStdString();
    // Back to the 0-based form that StoredPictureFilter reads.
    s.Save.PicType = choice.filterIndex - 1;
}

std::optional<PictureChoice> RunPictureSaveDialog(QWidget* parent) {
    const HotKeysOff off;
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    QStringList filters;
    for (const PictureEncoderEntry& e : encoders)
        filters << QString::fromStdString(e.description + " (*." + e.extension + ")");
    QFileDialog dialog(parent, QString::fromStdString(LanguageText(193)),
                       QString::fromStdString(DialogStartFolder(GlobalSettings().Laden.Bild)));
    dialog.setObjectName(QStringLiteral("SFD"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    const int stored = StoredPictureFilter(static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[stored - 1]);
    // Qt appends this suffix to a name typed without one.
    dialog.setDefaultSuffix(QString::fromStdString(encoders[stored - 1].extension));
    // Another type chosen: its extension is the default one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // The lambda holds references to locals; the dialog is declared after the lists and so is
        // destroyed before them.
        const auto index = filters.indexOf(filter);
        if (index >= 0)
            dialog.setDefaultSuffix(
                QString::fromStdString(encoders[static_cast<std::size_t>(index)].extension));
    });
    if (!GlobalSettings().Reg.OPromt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    PictureChoice choice;
    choice.fileName = dialog.selectedFiles().front().toStdString();
    // A filter that is not found gives -1 + 1 = 0, which the next line turns into the first type.
    choice.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (choice.filterIndex < 1) choice.filterIndex = 1;
    // Must come before the choice is kept: a typed "x.png" under the JPEG filter has to store PNG
    // as the type.
    choice = FollowTypedExtension(choice);
    KeepPictureChoice(choice);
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
    // The format is named explicitly, so the chosen type and not the file name decides the
    // encoding.
    QImageWriter writer(name, QByteArray::fromStdString(encoder.format));
    if (encoder.format == "jpeg" || encoder.format == "jpg") {
        // Only 1 to 100 is taken from the settings; 0 or 101 gives 75.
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
    // The "\r" is the message boxes' line break; the Qt box turns it into a newline.
    ShowInformation(LanguageText(515) + ": " + choice.fileName + "\r" + error);
    ReportError(owner + " picture not written: " + choice.fileName + ", " + error);
    return false;
}

void ShowInformation(const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.icon = MessageIcon::Information;
    ShowMessageBox(request);
}

} // namespace quorvel
