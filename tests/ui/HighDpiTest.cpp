// Every window at a scale factor of 2, as on a high-density screen (2560 x 1600 pixels,
// 1280 x 800 at that factor): no text is cut off, none lies over other text. A program of
// its own: the factor is fixed when the application starts.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LayoutCheck.h"
#include "MainWindowFixture.h"
#include "UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/pages/ConfirmDlg.h"

namespace
{
using namespace MainWindowTesting;

// The tests compare devicePixelRatio with this value exactly. main sets QT_SCALE_FACTOR to the
// literal "2", so the two must change together.
constexpr qreal kScale = 2.0;
// This is the screen size in device pixels written into the offscreen screen file. Divided by
// kScale it gives the logical geometry 1280 x 800 that TheScreenIsScaledByTwo expects.
const QSize kScreenPixels(2560, 1600);

// The check-code label lies over the right end of its box on purpose.
const std::vector<LayoutCheck::Pair> kMeantToOverlap = {
    {QStringLiteral("checkCodeLabel"), QStringLiteral("checkCodeEdit")}};

/// The window's layout problems; a window without text to look at is one too.
std::vector<std::string> ProblemsOf(QWidget& window)
{
    // Problems fills checked with the number of text-bearing widgets it looked at. A count of 0 or
    // 1 adds a line such as "name: only 1 widgets with text shown".
    int checked = 0;
    std::vector<std::string> problems = LayoutCheck::Problems(window, kMeantToOverlap, &checked);
    if (checked < 2)
        problems.push_back(window.objectName().toStdString() + ": only " + std::to_string(checked) +
                           " widgets with text shown");
    return problems;
}

// The check itself finds text without room, text cut off by its parent and text over text.
TEST(LayoutCheckTest, FindsCutOffAndOverlappingText)
{
    // The window holds one case of each fault: narrow is 20 wide for a long text, beyond runs from
    // x 130 to 230 inside a 150-wide panel, and first (160..260, 100..130) overlaps second
    // (200..290, 110..140). fine touches nothing.
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    window.resize(300, 200);
    QWidget panel(&window);
    panel.setObjectName(QStringLiteral("panel"));
    panel.setGeometry(0, 0, 150, 200);
    QLabel narrow(QStringLiteral("行权期剩余天数说明文字"), &window);
    narrow.setObjectName(QStringLiteral("narrow"));
    narrow.setGeometry(160, 10, 20, 30);
    QLabel beyond(QStringLiteral("可用数量"), &panel);
    beyond.setObjectName(QStringLiteral("beyond"));
    beyond.setGeometry(130, 60, 100, 30);
    QPushButton first(QStringLiteral("刷 新"), &window);
    first.setObjectName(QStringLiteral("first"));
    first.setGeometry(160, 100, 100, 30);
    QPushButton second(QStringLiteral("撤 单"), &window);
    second.setObjectName(QStringLiteral("second"));
    second.setGeometry(200, 110, 90, 30);
    QLabel fine(QStringLiteral("委托"), &window);
    fine.setObjectName(QStringLiteral("fine"));
    fine.setGeometry(160, 150, 100, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    int checked = 0;
    std::vector<std::string> problems = LayoutCheck::Problems(window, {}, &checked);
    // The five labels and buttons carry text, and the panel carries none, so it is not counted.
    EXPECT_EQ(checked, 5);
    // Problems gives no order the test relies on, so the list is sorted before being compared with
    // the alphabetical expected list.
    std::sort(problems.begin(), problems.end());
    // The width narrow needs is measured from its own font, contents rect and alignment, so the
    // expected text holds whatever fonts the machine has.
    const std::vector<std::string> expected = {
        "beyond: text cut off by panel", "first overlaps second",
        "narrow: width needs " +
            std::to_string(
                QFontMetrics(narrow.font())
                    .boundingRect(narrow.contentsRect(), int(narrow.alignment()), narrow.text())
                    .width()) +
            ", has 20"};
    EXPECT_EQ(problems, expected);
    // The pair is given as second, first, the reverse of the reported order. Only the cut-off and
    // width problems should remain, so the match must ignore order.
    EXPECT_EQ(
        LayoutCheck::Problems(window, {{QStringLiteral("second"), QStringLiteral("first")}}).size(),
        2u)
        << "an overlap listed as meant is not a problem";
}

TEST(HighDpiScreenTest, TheScreenIsScaledByTwo)
{
    QScreen* const screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->devicePixelRatio(), kScale);
    // With 2560 x 1600 pixels at factor 2, the logical size must be 1280 x 800.
    EXPECT_EQ(screen->geometry().size(), kScreenPixels / kScale);
}

using HighDpiTest = MainWindowTest;

TEST_F(HighDpiTest, EveryWindowLaysOutItsTextAtScaleFactorTwo)
{
    std::vector<std::string> login;
    const int result = Run([&] {
        // The login dialog is checked while it is still shown, before LogIn hides it. Its problems
        // are kept and compared after Run returns.
        CLoginDlg* const loginDlg = m_window->LoginDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(loginDlg, kWaitMs));
        EXPECT_EQ(loginDlg->devicePixelRatio(), kScale);
        login = ProblemsOf(*loginDlg);
        ASSERT_TRUE(LogIn());
        EXPECT_EQ(m_window->devicePixelRatio(), kScale);
        // At 1280 x 800 logical, the whole main window, frame included, must fit inside the
        // screen's available area.
        EXPECT_TRUE(m_window->screen()->availableGeometry().contains(m_window->frameGeometry()));

        const char* const tabs[] = {"entrustTabButton", "curEntrustTabButton",
                                    "hisEntrustTabButton"};
        for (const char* const tab : tabs) {
            SCOPED_TRACE(tab);
            QTest::mouseClick(Button(tab), Qt::LeftButton);
            EXPECT_EQ(ProblemsOf(*m_window), std::vector<std::string>{});
        }

        // The brand drawn on the dark strip ends before the greeting begins.
        QFont brand = m_window->font();
        brand.setPixelSize(17);
        brand.setBold(true);
        // The title's right end is taken at 17 px bold starting from x 56. It must lie left of the
        // greeting label's left edge.
        const int brandRight = 56 + QFontMetrics(brand).horizontalAdvance(m_window->windowTitle());
        EXPECT_LT(brandRight, Child<QLabel>(*m_window, "greetingLabel")->geometry().left());

        // The confirmation of an order.
        QTest::mouseClick(Button("entrustTabButton"), Qt::LeftButton);
        // OpenConfirmation(0) opens the confirmation for the first position row, so at least one
        // row must exist.
        ASSERT_GT(m_window->PosRows(), 0);
        CConfirmDlg* const confirm = OpenConfirmation(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(confirm, kWaitMs));
        {
            SCOPED_TRACE("confirmation");
            EXPECT_EQ(ProblemsOf(*confirm), std::vector<std::string>{});
            EXPECT_TRUE(m_window->screen()->availableGeometry().contains(confirm->geometry()));
        }
        QTest::mouseClick(Child<QPushButton>(*confirm, "cancelConfirmButton"), Qt::LeftButton);

        // The lock dialog.
        std::vector<std::string> lock{"not looked at"};
        // lock starts as a non-empty list, so if the dialog is never exposed the expectation below
        // fails instead of passing on an empty list.
        EXPECT_TRUE(LockAndUnlock([&](CLockDlg& dialog) {
            if (QTest::qWaitForWindowExposed(&dialog, kWaitMs))
                lock = ProblemsOf(dialog);
        }));
        EXPECT_EQ(lock, std::vector<std::string>{});

        // The About box.
        std::vector<std::string> about{"not looked at"};
        InsideModalRun([this] { m_window->OnAbout(); },
                       [&] {
                           auto* const box =
                               qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                           ASSERT_NE(box, nullptr);
                           if (QTest::qWaitForWindowExposed(box, kWaitMs))
                               about = ProblemsOf(*box);
                           // Accepting ends the About box's modal loop, which lets InsideModalRun
                           // return.
                           box->accept();
                       });
        EXPECT_EQ(about, std::vector<std::string>{});
        // Rejecting ends the run with kResultCancel, the value checked after Run.
        m_window->reject();
    });
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
    EXPECT_EQ(login, std::vector<std::string>{});
}
} // namespace

// The screen and the factor are fixed before the application starts.
int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString screens = folder.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    // Without the screen file the offscreen platform cannot be configured, so the program exits
    // with 2 before running any test.
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    // The file gives a device pixel ratio of 1, so the factor 2 comes only from QT_SCALE_FACTOR.
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"hidpi\", \"x\": 0, \"y\": 0, "
                              "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                              "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(kScreenPixels.width())
                   .arg(kScreenPixels.height())
                   .toUtf8());
    file.close();
    // Both variables are read when QApplication starts, so they must be set before it is
    // constructed. folder keeps the file alive until main returns.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
