#pragma once

// A spin box that takes any whole number typed into it and, when the typing ends, shows and keeps
// the nearest limit of its range, as setting a value does. A plain one refuses the digit that
// leaves the range, so that typing 30000 for a 24000 limit would leave 3000, or -95 for a -90
// limit -9.

#include <QSpinBox>
#include <QString>

#include <algorithm>
#include <optional>

namespace quorvel {

class TClampingSpinBox final : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state != QValidator::Invalid) return state;
        return typedNumber(text) ? QValidator::Intermediate : QValidator::Invalid;
    }
    void fixup(QString& text) const override {
        if (const std::optional<long long> n = typedNumber(text))
            text =
                prefix() +
                textFromValue(static_cast<int>(std::clamp<long long>(*n, minimum(), maximum()))) +
                suffix();
        else
            QSpinBox::fixup(text);
    }

private:
    // The number typed between the prefix and the suffix (either may be left out).
    std::optional<long long> typedNumber(const QString& text) const {
        QString number = text.trimmed();
        const QString before = prefix().trimmed();
        const QString unit = suffix().trimmed();
        if (!before.isEmpty() && number.startsWith(before)) number.remove(0, before.size());
        if (!unit.isEmpty() && number.endsWith(unit)) number.chop(unit.size());
        number = number.trimmed();
        const bool negative = number.startsWith(QLatin1Char('-'));
        const QString digits = negative ? number.mid(1) : number;
        // Nine digits at most: every number the box can hold, and no overflow.
        if (digits.isEmpty() || digits.size() > 9) return std::nullopt;
        for (const QChar c : digits)
            if (!c.isDigit()) return std::nullopt;
        const long long n = digits.toLongLong();
        return negative ? -n : n;
    }
};

} // namespace quorvel
