#pragma once

// The picture save dialog of every window that saves its graph as a picture: one filter per
// picture encoder, the folder and type remembered, and the writer that uses the encoder the user
// chose.

#include <QImage>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvel {

struct PictureEncoderEntry {
    std::string format;      // the imaging library's name ("png")
    std::string extension;   // "png"
    std::string description; // "PNG"
};
// The encoders of the picture dialog, in its filter order (PNG, JPEG and BMP at least).
std::vector<PictureEncoderEntry> PictureEncoderList();

struct PictureChoice {
    std::string fileName;
    int filterIndex = 1; // 1-based, as the dialog counts its filters
};
// Runs the picture save dialog in the folder "Laden"/"Bild" (the data folder when that is gone)
// with the type "Save"/"PicType" (the first type when the stored one is not offered); nothing
// when cancelled. Only a chosen file
// changes the stored folder and type. Hot keys are off while it runs.
std::optional<PictureChoice> RunPictureSaveDialog(QWidget* parent);

// The typed name decides over the chosen type: an extension of one of the offered types picks
// that type; another extension gets the chosen type's added ("x.png" with TIF chosen is a PNG
// picture, "x.v2" becomes "x.v2.tif"). A name without extension stays as it is. The dialog
// applies it to the name the user typed.
PictureChoice FollowTypedExtension(const PictureChoice& choice);

// The dialog's stored type as a 1-based filter index for `encoders` types.
int StoredPictureFilter(int encoders);
// Keeps the folder and the type of a chosen file.
void KeepPictureChoice(const PictureChoice& choice);

// Writes the picture with the encoder of the chosen filter; a name without extension gets the
// encoder's. A failure is shown to the user and logged with `owner` (the window's name).
bool SavePicture(const QImage& image, const PictureChoice& choice, const std::string& owner);

// Shows a message box owned by `parent` with the information icon (the program's box handler,
// so tests can answer it).
void ShowInformation(const std::string& text);

} // namespace quorvel
