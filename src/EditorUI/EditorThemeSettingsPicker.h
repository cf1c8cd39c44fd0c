#pragma once

#include "EditorUI/EditorThemeMode.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

namespace kestrova {

// A settings row choosing the editor's theme mode: the label "Editor color scheme" and a drop-down
// list of the seven modes, each shown with its swatch and display name. It is bound to the raw
// value of the chosen mode, the form the setting is stored in: the host sets `rawSelection` from
// its stored value and writes back what `rawSelectionChanged` reports. A value matching no mode
// (also one differing only in letter case, or the empty string) selects nothing.
class EditorThemeSettingsPicker final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString rawSelection READ rawSelection WRITE setRawSelection NOTIFY rawSelectionChanged)
public:
    explicit EditorThemeSettingsPicker(QString rawSelection, QWidget* parent = nullptr);

    static QString labelText();

    QString rawSelection() const { return m_rawSelection; }
    // Shows the option whose raw value equals `raw`, or none. Emits nothing: the host set it.
    void setRawSelection(const QString& raw);

    // The option rows in order; selecting the row at `index` as the user would.
    int optionCount() const;
    QString optionRawValue(int index) const;
    QString optionText(int index) const;
    // The index of the option shown as selected, -1 for none.
    int selectedIndex() const;
    void choose(int index);

    QComboBox* comboBox() const { return m_comboBox; }
    QLabel* label() const { return m_label; }

signals:
    // The user chose an option: its raw value, the new value of the binding.
    void rawSelectionChanged(const QString& rawSelection);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshSwatches();
    void showSelection();

    QString m_rawSelection;
    QLabel* m_label = nullptr;
    QComboBox* m_comboBox = nullptr;
};

} // namespace kestrova
