/*
 * Collects the strings a widget draws by rendering it onto a device that has no pixels.
 * PaintedTexts sizes the device like the widget and renders once; QPainter asks the device for its
 * engine and sends the drawing calls there. The engine appends the text of each text item to a
 * list and ignores the other drawing, and the list is handed back as a copy.
 */
#pragma once

// The texts a widget paints, as its paint event draws them: the widget is rendered onto a
// device whose paint engine keeps every text item instead of pixels.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

namespace quorvel::test {

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QStringList Texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            // Millimetres at 96 dots per inch, 25.4 / 96 written in integers: 960 pixels give 254.
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // The ratio of 1 in Qt's fixed-point form, which is the scale itself.
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claiming all features keeps QPainter from emulating missing ones, which could turn text
        // into paths that drawPath drops.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // Only the texts are kept: every other drawing is dropped.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            // One entry for each item in drawing order; a string that Qt splits into several runs
            // gives several entries.
            texts.push_back(item.text());
        }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    QSize size_;
    // Mutable because paintEngine() is const but must return a pointer through which the painter
    // changes the engine.
    mutable Engine engine_;
};

// Every text the widget paints (not those of its children).
inline QStringList PaintedTexts(QWidget& widget) {
    TextRecordingDevice device(widget.size());
    // Leaving out DrawChildren keeps the texts of child widgets away; the empty region stands for
    // the whole widget.
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return device.Texts();
}

} // namespace quorvel::test
