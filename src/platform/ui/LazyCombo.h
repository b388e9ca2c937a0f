#pragma once

#include <QComboBox>
#include <optional>

namespace hj::platform::ui {

// A combo box whose drop-down (its frame, list view and scrollers) is made when it is
// first opened rather than with the combo. A bill page has a dozen and a half combos and
// their drop-downs were more than half of the widgets made before the window was drawn.
//
// It is as wide as a combo sized for eight characters plus an icon, whatever it holds
// (the bill pages' fixed look), computed here because Qt's own size policy for that
// builds the drop-down at once. Settings of the drop-down's list are kept until it exists.
class LazyCombo : public QComboBox {
    Q_OBJECT
public:
    explicit LazyCombo(QWidget* parent = nullptr);

    // An editable combo gets its line edit without the drop-down being made. Typing
    // completes inline from the combo's list, or, with Completion::None, not at all; then
    // Qt's completer over the list is never made.
    enum class Completion { Inline, None };
    void makeEditable(Completion completion = Completion::Inline);

    // Rows of one height, so a list of a hundred thousand lines opens at once.
    void setUniformRows();
    // The drop-down at least this wide.
    void setDropDownMinimumWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

private:
    bool hasDropDown() const;
    void applyDropDownSettings();

    bool m_uniformRows = false;
    std::optional<int> m_dropDownMinimumWidth;
};

// The list settings of a combo's drop-down, kept by a LazyCombo until it is opened and
// applied at once to any other combo.
void useUniformRows(QComboBox* combo);
void setDropDownMinimumWidth(QComboBox* combo, int width);

} // namespace hj::platform::ui
