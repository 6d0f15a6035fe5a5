#pragma once

#include <QString>

class QWidget;

/// Accessible names for screen readers: every control of a window announces its Chinese
/// label.
namespace Accessibility
{
/// The label as a screen reader should say it: without the mnemonic marker "&" and
/// without the spaces that only widen a label of Chinese characters ("刷 新" is "刷新").
QString SpokenLabel(const QString& label);

/// Gives every control below root (root included) that has no accessible name yet the
/// name of its label: a button or check box its text, a box the text of the label whose
/// buddy it is, else its placeholder text; the edit field of an editable combo box the
/// box's name. Names already given stay.
void NameControls(QWidget& root);

/// The name of the action that closes a window through the accessibility interface, as
/// its close box would.
QString CloseActionName();

/// Installs the terminal's own accessible interfaces, once per process: every window
/// offers the close action, and a combo box is named by its label, not by its value (on
/// Linux Qt would name it by its value). Call before the first window is shown.
void InstallInterfaces();
} // namespace Accessibility
