#pragma once

// The filter list beside the EQ editor: every peaking section of the EQ curve in ascending
// frequency, one drawn row each with an on/off box, frequency, gain and bandwidth. A click
// selects the section in the editor; a click on the box switches the section on or off.

#include <QWidget>

#include <cstdint>
#include <vector>

class QListWidget;
class QPushButton;

namespace quorvel {

class TPEQSet;

class TFilterListe : public QWidget {
public:
    explicit TFilterListe(TPEQSet* editor);
    ~TFilterListe() override;

    void Rebuild();
    void SelectSection(int section);
    int SelectedSection() const { return selectedSection_; }
    const std::vector<int>& SortedSections() const { return sorted_; }
    // A click at a point of the list's viewport (what the mouse handler does).
    void ClickAt(const QPoint& viewportPoint);

    QListWidget* ListBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RowDelegate;
    TPEQSet* editor_;
    std::vector<int> sorted_;
    int selectedSection_ = -1;
    int rowHeight_ = 0;
};

} // namespace quorvel
