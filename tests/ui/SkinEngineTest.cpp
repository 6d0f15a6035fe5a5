/*
 * Tests the skin engine. Loading a sheet from a file, or falling back to the built-in sheet when
 * the file is unusable, sets the application-wide style sheet. dsSkinWindow tags a widget with its
 * skin name, kind and flag, and the tagged widget then renders differently from an untagged copy.
 * List cells keep their styles and decode GBK text, and out-of-range cells are refused. Message
 * boxes are checked twice: once through the MessageRecorder handler, and once as a real modal
 * QMessageBox that timers click. Tests that load a skin clear qApp's sheet afterwards, because the
 * loaded sheet stays in force for the whole process.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "ui/common/MessageBoxes.h"
#include "ui/skin/SkinEngine.h"
#include "ui/skin/SkinList.h"
#include "util/util.h"

namespace
{
// The path is returned whether or not the open succeeded, so callers find out whether the file
// works only through what dsLoadSkin does with it.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

class SkinLoadTest : public ::testing::Test
{
protected:
    // The loaded sheet is process-wide, so clearing it here keeps one test's skin from styling the
    // widgets of the next.
    void TearDown() override { qApp->setStyleSheet(QString()); }
    // Each test gets its own temporary folder, which is deleted with the fixture.
    QTemporaryDir m_dir;
};

TEST_F(SkinLoadTest, MissingFileFallsBackToTheBuiltInCopy)
{
    // A missing file still yields 1, because the built-in sheet is applied in its place.
    ASSERT_EQ(dsLoadSkin(m_dir.filePath(QStringLiteral("absent.pmf")).toStdString(), 1), 1);
    EXPECT_EQ(LoadedSkinOrigin(), SkinOrigin::BuiltIn);
    EXPECT_FALSE(BuiltInSkinSheet().isEmpty());
    EXPECT_EQ(LoadedSkinSheet(), BuiltInSkinSheet());
    EXPECT_EQ(qApp->styleSheet(), BuiltInSkinSheet());
}

TEST_F(SkinLoadTest, FileByRelativeNameIsUsedAsTheSheet)
{
    const QByteArray sheet = "QPushButton[skin=\"btn.login\"] { color: #123456; }";
    WriteFile(m_dir, QStringLiteral("optionSkin.pmf"), sheet);
    // The working directory is switched so the relative name resolves inside the temporary folder.
    // It is restored straight after the call, before any check, so later tests see the original
    // directory.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const int result = dsLoadSkin("optionSkin.pmf", 1);
    QDir::setCurrent(previous);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(LoadedSkinOrigin(), SkinOrigin::File);
    EXPECT_EQ(LoadedSkinSheet(), QString::fromUtf8(sheet));
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(sheet));
}

// Files that cannot serve as a skin leave the terminal with the built-in look, not
// with no look at all.
TEST_F(SkinLoadTest, UnusableFilesFallBackToTheBuiltInCopy)
{
    // The four cases are an empty file, a whitespace-only file, a file one byte over
    // kMaxSkinFileBytes, and a directory carrying the .pmf name. Each lambda creates its file only
    // when the loop calls it.
    const std::function<QString()> cases[] = {
        [&] { return WriteFile(m_dir, QStringLiteral("empty.pmf"), QByteArray()); },
        [&] { return WriteFile(m_dir, QStringLiteral("blank.pmf"), QByteArray("  \n\t\n")); },
        [&] {
            return WriteFile(m_dir, QStringLiteral("huge.pmf"),
                             QByteArray(static_cast<qsizetype>(kMaxSkinFileBytes) + 1, 'a'));
        },
        [&] {
            // A directory at this path cannot be read as a file, so the load must fall back.
            QDir(m_dir.path()).mkpath(QStringLiteral("folder.pmf"));
            return m_dir.filePath(QStringLiteral("folder.pmf"));
        },
    };
    for (const auto& makeFile : cases) {
        const QString path = makeFile();
        // SCOPED_TRACE adds the path to any failure message, telling the four cases apart.
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(dsLoadSkin(path.toStdString(), 1), 1);
        EXPECT_EQ(LoadedSkinOrigin(), SkinOrigin::BuiltIn);
        EXPECT_EQ(qApp->styleSheet(), BuiltInSkinSheet());
    }
}

TEST(SkinWindowTest, RecordsNameKindAndFlagOnTheWidget)
{
    QPushButton button;
    // The name, kind and flag are stored as dynamic properties on the widget, and a successful
    // call returns 1.
    EXPECT_EQ(dsSkinWindow(&button, SkinKind::kPushButton, "btn.login", 0), 1);
    EXPECT_EQ(button.property(kSkinNameProperty).toString(), QStringLiteral("btn.login"));
    EXPECT_EQ(button.property(kSkinKindProperty).toInt(), SkinKind::kPushButton);
    EXPECT_EQ(button.property(kSkinFlagProperty).toInt(), 0);

    QDialog dialog;
    EXPECT_EQ(dsSkinWindow(&dialog, SkinKind::kDialog, "login_dialog", 1), 1);
    EXPECT_EQ(dialog.property(kSkinFlagProperty).toInt(), 1);

    // A null widget is refused with 0 rather than 1.
    EXPECT_EQ(dsSkinWindow(nullptr, SkinKind::kDialog, "main_dialog", 0), 0);
}

/// A report list of the given size, every cell empty.
std::unique_ptr<CSkinListCtrl> MakeReportList(int rows, int columns)
{
    // Columns are inserted before rows, each with the header "列" and a width of 60. Every
    // InsertItem call appends an empty row.
    auto list = std::make_unique<CSkinListCtrl>();
    for (int column = 0; column < columns; ++column)
        list->InsertColumn(QStringLiteral("列"), 60);
    for (int row = 0; row < rows; ++row)
        list->InsertItem();
    return list;
}

TEST(SkinWindowTest, ListGetsSkinRowsOfFortyPixels)
{
    const std::unique_ptr<CSkinListCtrl> list = MakeReportList(3, 2);
    // The list is skinned after its first three rows already exist.
    dsSkinWindow(list.get(), SkinKind::kListView, "listctrl_positon", 0);
    EXPECT_TRUE(list->alternatingRowColors());
    // This fourth row, index 3, is added after skinning. The 40-pixel check on it shows that the
    // height also covers rows inserted later.
    list->InsertItem();
    EXPECT_EQ(list->rowHeight(3), 40);
}

// Every skin name the terminal uses must be drawn by the skin, not left as a default
// widget: each is rendered unskinned and skinned under the built-in sheet, and the two
// pictures must differ.
struct SkinnedWindowCase
{
    // Raw kind numbers are used by the case table below.
    int kind;
    const char* name;
    // Each call builds a new widget, so the plain and skinned copies share no state.
    std::function<std::unique_ptr<QWidget>()> make;
};

std::unique_ptr<QWidget> MakeButton(bool checkable)
{
    auto button = std::make_unique<QPushButton>(QStringLiteral("委托行权"));
    button->setCheckable(checkable);
    // A checkable button is also checked, so the tab case is drawn in its checked state.
    button->setChecked(checkable);
    button->resize(90, 30);
    return button;
}

std::unique_ptr<QWidget> MakeLabel()
{
    auto label = std::make_unique<QLabel>(QStringLiteral("股东帐号"));
    label->resize(90, 24);
    return label;
}

std::unique_ptr<QWidget> MakeEdit()
{
    auto edit = std::make_unique<QLineEdit>(QStringLiteral("10001234"));
    edit->resize(150, 32);
    return edit;
}

std::unique_ptr<QWidget> MakeDialog()
{
    auto dialog = std::make_unique<QDialog>();
    dialog->resize(120, 80);
    return dialog;
}

std::unique_ptr<QWidget> MakePage()
{
    auto page = std::make_unique<QWidget>();
    page->resize(120, 80);
    return page;
}

std::unique_ptr<QWidget> MakeCombo()
{
    auto combo = std::make_unique<QComboBox>();
    combo->setEditable(true);
    combo->addItem(QStringLiteral("A123456789"));
    combo->resize(150, 28);
    return combo;
}

std::unique_ptr<QWidget> MakeList()
{
    std::unique_ptr<CSkinListCtrl> list = MakeReportList(3, 3);
    list->resize(200, 150);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            list->Model().SetDrawValue(row, column, "", QStringLiteral("10"));
    return list;
}

QImage Render(QWidget& widget)
{
    // Polishing first applies the style sheet, so grab() draws the widget with any skin it was
    // given. grab() renders without showing the widget.
    widget.ensurePolished();
    return widget.grab().toImage();
}

TEST(SkinSheetTest, EveryNamedWindowIsDrawnBySkin)
{
    // An empty path loads the built-in sheet, per the comment above this case struct.
    ASSERT_EQ(dsLoadSkin("", 1), 1);
    const auto button = [] { return MakeButton(false); };
    const auto tab = [] { return MakeButton(true); };
    const SkinnedWindowCase cases[] = {
        {100, "login_dialog", MakeDialog},
        {100, "main_dialog", MakeDialog},
        {100, "lock_dialog", MakeDialog},
        {100, "confirm_dialog", MakeDialog},
        {100, "entrust_dialog", MakePage},
        {100, "curentrust_dialog", MakePage},
        {100, "hisentrust_dialog", MakePage},
        {103, "btn.login", button},
        {103, "btn.locking", button},
        {103, "btn.refresh", button},
        {103, "btn.entrust", button},
        {103, "btn.prepage", button},
        {103, "btn.nextpage", button},
        {103, "btn.confirm", button},
        {103, "btn.cancel_", button},
        {103, "btn.cancel", button},
        {103, "btn.unlock", button},
        {105, "TabButton", tab},
        {106, "title_static", MakeLabel},
        {106, "normal_static", MakeLabel},
        {106, "hall_static", MakeLabel},
        {107, "username_edit", MakeEdit},
        {107, "password_edit", MakeEdit},
        {107, "check_code_edit", MakeEdit},
        {107, "entrust_edit_nor", MakeEdit},
        {107, "confrim_normal_edit", MakeEdit},
        {107, "lock_passwd_edit", MakeEdit},
        {110, "normal.combobox", MakeCombo},
        {109, "listctrl_positon", MakeList},
        {109, "listctrl_curentrust", MakeList},
        {109, "listctrl_hisentrust", MakeList},
    };
    for (const SkinnedWindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both widgets come from the same factory, and only the second is tagged, so any pixel
        // difference comes from the skin alone.
        const std::unique_ptr<QWidget> plain = c.make();
        const std::unique_ptr<QWidget> skinned = c.make();
        dsSkinWindow(skinned.get(), c.kind, c.name, 0);
        // The QImage comparison is pixel by pixel, so even a small style change makes the two
        // images unequal.
        EXPECT_NE(Render(*plain), Render(*skinned));
    }
    // The sheet is cleared so widgets in later tests are drawn unskinned.
    qApp->setStyleSheet(QString());
}

// A window skinned before it is first polished takes its skin when it is; one skinned
// afterwards is polished again at once. Both end up looking the same.
TEST(SkinSheetTest, ASkinGivenBeforeOrAfterTheFirstPolishLooksTheSame)
{
    ASSERT_EQ(dsLoadSkin("", 1), 1);
    const std::unique_ptr<QWidget> before = MakeButton(false);
    dsSkinWindow(before.get(), SkinKind::kPushButton, "btn.login", 0);
    // No render has happened yet, so this button is skinned before its first polish.
    EXPECT_FALSE(before->testAttribute(Qt::WA_WState_Polished));

    const std::unique_ptr<QWidget> after = MakeButton(false);
    // Rendering the untagged button polishes it, and the image is kept as the plain reference.
    const QImage plain = Render(*after);
    ASSERT_TRUE(after->testAttribute(Qt::WA_WState_Polished));
    // The skin now arrives after polishing, so the widget must be polished again for the next
    // render to pick it up.
    dsSkinWindow(after.get(), SkinKind::kPushButton, "btn.login", 0);

    const QImage skinned = Render(*after);
    EXPECT_NE(skinned, plain);
    // The late-skinned button must match the early-skinned one pixel for pixel.
    EXPECT_EQ(skinned, Render(*before));
    qApp->setStyleSheet(QString());
}

// Buttons that share a kind but not a role are told apart: the cancel-order button
// must not look like the login button.
TEST(SkinSheetTest, NamesOfOneKindCanLookDifferent)
{
    ASSERT_EQ(dsLoadSkin("", 1), 1);
    const std::unique_ptr<QWidget> login = MakeButton(false);
    const std::unique_ptr<QWidget> cancel = MakeButton(false);
    dsSkinWindow(login.get(), SkinKind::kPushButton, "btn.login", 0);
    dsSkinWindow(cancel.get(), SkinKind::kPushButton, "btn.cancel", 0);
    // Both buttons have the same kind, text and size, so only the name can make them differ.
    EXPECT_NE(Render(*login), Render(*cancel));
    qApp->setStyleSheet(QString());
}

class ListCellTest : public ::testing::Test
{
protected:
    // m_owned is declared before m_list on purpose, since members are initialised in declaration
    // order. Swapping them would dereference an empty pointer.
    std::unique_ptr<CSkinListCtrl> m_owned = MakeReportList(2, 3);
    CSkinListCtrl& m_list = *m_owned;
};

TEST_F(ListCellTest, CellKeepsItsStylesAndShowsGbkTextDecoded)
{
    // Utf8ToAnsi turns the text into GBK bytes, and the list must decode them back when it
    // displays the cell.
    const std::string gbk = Utf8ToAnsi("委托时间");
    ASSERT_NE(gbk, "委托时间"); // really GBK bytes, not UTF-8
    EXPECT_EQ(dsSetItemStyle(&m_list, 1, 2, "column2", 0), 1);
    EXPECT_EQ(dsSetDrawItemValueEx(&m_list, 1, 2, "textdefault", gbk, 0), 1);

    const QModelIndex item = m_list.Model().index(1, 2);
    ASSERT_TRUE(item.isValid());
    EXPECT_EQ(item.data(SkinRole::kItemStyle).toString(), QStringLiteral("column2"));
    EXPECT_EQ(item.data(SkinRole::kDrawStyle).toString(), QStringLiteral("textdefault"));
    EXPECT_EQ(item.data(Qt::DisplayRole).toString(), QStringLiteral("委托时间"));
    // The cell is expected to be centred once its draw value is set.
    EXPECT_EQ(item.data(Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignCenter));
}

TEST_F(ListCellTest, StyleAloneLeavesTheCellEmpty)
{
    EXPECT_EQ(dsSetItemStyle(&m_list, 0, 0, "column0", 0), 1);
    // A style set on its own leaves the cell's text untouched.
    EXPECT_EQ(m_list.Model().ItemStyle(0, 0), QStringLiteral("column0"));
    EXPECT_TRUE(m_list.Model().Text(0, 0).isEmpty());
}

TEST_F(ListCellTest, CellsOutsideTheListAreRefused)
{
    const struct
    {
        int row;
        int column;
    } outside[] = {{-1, 0}, {0, -1}, {2, 0}, {0, 3}, {100, 100}};
    for (const auto& cell : outside) {
        SCOPED_TRACE(testing::Message() << cell.row << "," << cell.column);
        EXPECT_EQ(dsSetItemStyle(&m_list, cell.row, cell.column, "column0", 0), 0);
        EXPECT_EQ(dsSetDrawItemValueEx(&m_list, cell.row, cell.column, "textdefault", "x", 0), 0);
    }
    // Refused calls must not add rows or columns to fit the cell.
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetColumnCount(), 3);
    // A null list is refused like an out-of-range cell.
    EXPECT_EQ(dsSetItemStyle(nullptr, 0, 0, "column0", 0), 0);
    EXPECT_EQ(dsSetDrawItemValueEx(nullptr, 0, 0, "textdefault", "x", 0), 0);
}

TEST(SkinMessageBoxTest, AsksOkCancelWithDecodedTextsAndReturnsTheAnswer)
{
    QWidget owner;
    for (const int answer : {MessageBoxes::kOk, MessageBoxes::kCancel}) {
        // A new recorder per answer starts with no requests and replies at once, so no real box
        // opens. dsMessageBox must hand that answer back unchanged.
        MessageRecorder recorder(answer);
        EXPECT_EQ(dsMessageBox(&owner, Utf8ToAnsi(" 行权终端退出！"),
                               Utf8ToAnsi("Vellora股权业务自主行权终端"), kMessageBoxOkCancel),
                  answer);
        ASSERT_EQ(recorder.Requests().size(), 1u);
        const MessageBoxes::Request& request = recorder.Requests().front();
        // The request must be sent as a skinned box owned by the given widget, with both texts
        // decoded from GBK.
        EXPECT_EQ(request.kind, MessageBoxes::Kind::Skinned);
        EXPECT_EQ(request.owner, &owner);
        EXPECT_TRUE(request.withCancel);
        EXPECT_EQ(request.text, QStringLiteral(" 行权终端退出！"));
        EXPECT_EQ(request.caption, QStringLiteral("Vellora股权业务自主行权终端"));
    }
}

// The real box behind the seam: OK gives 1, Cancel gives 2.
TEST(SkinMessageBoxTest, RealBoxReturnsOneForOkAndTwoForCancel)
{
    const struct
    {
        QMessageBox::StandardButton press;
        int expected;
    } cases[] = {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}};
    for (const auto& c : cases) {
        bool pressed = false;
        QString shownText;
        QTimer press;
        press.setSingleShot(true);
        // dsMessageBox blocks inside the box's own event loop, so this zero-delay timer fires only
        // once that loop is running. It then finds the modal box and clicks the chosen button.
        QObject::connect(&press, &QTimer::timeout, [&] {
            auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no modal box found, nothing is clicked, and the failed check on pressed reports
            // it.
            if (!box)
                return;
            shownText = box->text();
            if (QAbstractButton* const button = box->button(c.press)) {
                pressed = true;
                button->click();
            }
        });
        press.start(0);
        // Closes the box should the press above not happen, so the test cannot hang.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget* const box = QApplication::activeModalWidget())
                box->close();
        });
        // The watchdog waits three seconds, far longer than the press timer's zero delay.
        watchdog.start(3000);
        QWidget owner;
        // Both timers are started before this blocking call so they fire during it.
        const int result =
            dsMessageBox(&owner, Utf8ToAnsi(" 行权终端退出！"),
                         Utf8ToAnsi("Vellora股权业务自主行权终端"), kMessageBoxOkCancel);
        // pressed confirms that the button click, not the watchdog closing the box, ended the
        // dialog.
        EXPECT_TRUE(pressed);
        EXPECT_EQ(shownText, QStringLiteral(" 行权终端退出！"));
        EXPECT_EQ(result, c.expected);
    }
}
} // namespace
