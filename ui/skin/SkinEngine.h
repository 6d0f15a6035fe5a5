#pragma once

#include <QString>
#include <Qt>

#include <string>
#include <string_view>

class CSkinListCtrl;
class QMessageBox;
class QWidget;

/// The terminal's skin engine, a leaf of the user interface: it depends on nothing else in
/// ui/ (the skinned message box, which goes through the one message-box seam, is
/// dsMessageBox in ui/MessageBoxes.h). Every window is registered under a skin object name and
/// a kind; the skin file "optionSkin.pmf" is a Qt style sheet that picks windows by the
/// dynamic properties set here, e.g. QPushButton[skin="btn.login"] or
/// QLineEdit[skinKind="107"]. Skin names and styles are ASCII; texts are GBK bytes.

/// Window kind codes of dsSkinWindow.
namespace SkinKind
{
inline constexpr int kDialog = 100;
inline constexpr int kPushButton = 103;
inline constexpr int kTabButton = 105;
inline constexpr int kStatic = 106;
inline constexpr int kEdit = 107;
inline constexpr int kListView = 109;
inline constexpr int kComboBox = 110;
} // namespace SkinKind

/// Names of the dynamic properties dsSkinWindow sets.
inline constexpr const char* kSkinNameProperty = "skin";
inline constexpr const char* kSkinKindProperty = "skinKind";
inline constexpr const char* kSkinFlagProperty = "skinFlag";

/// Where the skin in force came from.
enum class SkinOrigin
{
    None,    ///< nothing loaded yet
    File,    ///< the named file
    BuiltIn, ///< the copy built into the program (file absent, unreadable, empty or too large)
};

/// A skin file longer than this is not read; the built-in copy is used instead.
inline constexpr qint64 kMaxSkinFileBytes = 1024 * 1024;

/// Loads the skin file (a path relative to the current directory, or absolute) and makes
/// it the application's look; falls back to the built-in copy when the file cannot be
/// used. Needs a QApplication. Returns 1 when a skin is in force, 0 otherwise.
int dsLoadSkin(std::string_view fileName, int flag);

/// Registers a window under a skin name and kind and redraws it in that style. Flag 1 is
/// reserved for the login dialog, 0 everywhere else. A list (kind 109) gets the skin's
/// row drawing and a row height of 40 px; a page that measures its rows otherwise sets
/// its own height after skinning. Returns 1, or 0 for a null window.
int dsSkinWindow(QWidget* window, int kind, std::string_view skinName, int flag);

/// Gives a cell of the report list an item style ("column0", "column1", ...). Returns 0,
/// changing nothing, when the list, the row or the column does not exist.
int dsSetItemStyle(CSkinListCtrl* list, int row, int column, std::string_view style, int reserved);

/// Gives a cell of the report list a draw style ("textdefault") and its text, GBK bytes.
/// Returns 0, changing nothing, when the list, the row or the column does not exist.
int dsSetDrawItemValueEx(CSkinListCtrl* list, int row, int column, std::string_view style,
                         std::string_view gbkText, int reserved);

/// The style sheet in force and where it came from (for tests and diagnostics).
QString LoadedSkinSheet();
SkinOrigin LoadedSkinOrigin();
/// The built-in copy of the skin.
QString BuiltInSkinSheet();

/// Gives a message box and its buttons the skin's message-box look.
void SkinMessageBox(QMessageBox& box);
