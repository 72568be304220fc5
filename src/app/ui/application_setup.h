#pragma once

// The application object's set-up at start: title, help file, hint timing (hints appear after
// 50 ms and stay 8000 ms), the desktop's colours for the colour scheme's system colours, and
// the list of picture encoders.

#include "core/program_constants.h"
#include "core/ui/readable_style.h"

#include <QObject>

#include <optional>
#include <vector>

class QApplication;

namespace quorvel {

// Sets up the application (idempotent).
void SetUpApplication(QApplication& app);

// The application's style: the program's contrast rule for every control (TReadableStyle) and
// the hint timing, hints woken after kHintPauseMs ...
class HintTimingStyle : public TReadableStyle {
    Q_OBJECT

public:
    using TReadableStyle::TReadableStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// ... and an application filter that shows them for kHintHidePauseMs.
class HintDisplayFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The imaging library's encoders, one per written image type, in its order.
std::vector<TPICSAVE> CollectPictureEncoders();

// A system colour of the desktop palette as 0x00BBGGRR; nothing for an index without a palette
// role.
std::optional<std::uint32_t> DesktopSystemColour(int index);

} // namespace quorvel
