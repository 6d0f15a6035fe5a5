// The working day without the mouse: by the keyboard alone and by the accessibility
// interface alone (as a screen reader or a testing tool drives the terminal), each sending
// exactly the requests the same day sends by mouse. Also: every window closes through the
// accessibility interface as through its close box, and the window at its smallest still
// shows every control of the exercise page.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowFixture.h"
#include "UiTestSupport.h"
#include "net/FunctionNumbers.h"
#include "ui/AboutDlg.h"
#include "ui/Accessibility.h"
#include "ui/common/MessageBoxes.h"
#include "ui/pages/ConfirmDlg.h"
#include "ui/pages/PageLayout.h"

namespace
{
using namespace MainWindowTesting;

/// One request as the demo server received it.
struct Request
{
    int32_t funId;
    std::string payload;
    bool operator==(const Request&) const = default;
};

/// A request in a failure message: its function number and size only, for a payload may
/// hold the password.
void PrintTo(const Request& request, std::ostream* out)
{
    *out << request.funId << " (" << request.payload.size() << " bytes)";
}

/// How the day is driven.
enum class Way
{
    kMouse,
    kKeyboard,
    kAccessibility,
};

const char* NameOf(Way way)
{
    switch (way) {
    case Way::kMouse:
        return "mouse";
    case Way::kKeyboard:
        return "keyboard";
    case Way::kAccessibility:
        return "accessibility";
    }
    return "?";
}

/// The main window's run against a demo server that keeps every request it gets.
class WithoutTheMouseTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        StartServer();
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        // The server's threads call back into this fixture: they end first.
        m_server.reset();
    }

    /// A new demo server with a fresh book, and a new window logged out, so that each way
    /// of driving the day starts from the same state.
    void StartServer()
    {
        m_window.reset();
        m_server.reset();
        TestSupport::ResetSessionToken();
        g_TradeData.ClearAll();
        g_TradeData.m_login = login_result{};
        DemoServerOptions options;
        options.requestObserver = [this](int32_t funId, const std::string& payload) {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back({funId, payload});
        };
        m_server = TestSupport::StartDemoServer(std::move(options));
        ASSERT_TRUE(m_server);
        g_ClientConfig.SetTradeSrvPort(std::to_string(m_server->Port()));
        NewWindow();
    }

    std::vector<Request> TakeRequests()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_requests, {});
    }

    /// Presses Tab (bounded) until `target` has the keyboard focus.
    static bool TabTo(QWidget* target)
    {
        for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i) {
            QWidget* const focus = QApplication::focusWidget();
            if (!focus)
                return false;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }

    /// Runs an action of the widget's accessible interface.
    static void DoAction(QWidget* widget, const QString& action)
    {
        QAccessibleInterface* const spoken = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(spoken && spoken->actionInterface()) << widget->objectName().toStdString();
        ASSERT_TRUE(spoken->actionInterface()->actionNames().contains(action))
            << widget->objectName().toStdString() << " has no " << action.toStdString();
        spoken->actionInterface()->doAction(action);
    }

    /// Presses a button through the accessibility interface (Qt animates the click).
    static void Press(QPushButton* button, const std::function<bool()>& done)
    {
        ASSERT_NE(button, nullptr);
        DoAction(button, QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(QTest::qWaitFor(done, kWaitMs)) << button->objectName().toStdString();
    }

    /// Writes a line edit's text through the accessibility interface's editable text.
    static void Write(QLineEdit* edit, const QString& text)
    {
        ASSERT_NE(edit, nullptr);
        QAccessibleInterface* const spoken = QAccessible::queryAccessibleInterface(edit);
        ASSERT_TRUE(spoken && spoken->editableTextInterface());
        spoken->editableTextInterface()->replaceText(0, edit->text().size(), text);
        EXPECT_EQ(edit->text(), text);
    }

    /// Toggles a list row's first cell through the accessibility interface, as a screen
    /// reader selects a row.
    static void ToggleRow(CSkinListCtrl* list, int row)
    {
        ASSERT_NE(list, nullptr);
        QAccessibleInterface* const spoken = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(spoken && spoken->tableInterface());
        QAccessibleInterface* const cell = spoken->tableInterface()->cellAt(row, 0);
        ASSERT_TRUE(cell && cell->actionInterface());
        ASSERT_TRUE(cell->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }

    /// Moves a list's current row with the arrow keys, from the top.
    static void ArrowTo(CSkinListCtrl* list, int row)
    {
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentIndex().row(), row);
    }

    void LogInBy(Way way)
    {
        CLoginDlg& login = *m_window->LoginDialog();
        auto* const user = Child<QLineEdit>(login, "userNameEdit");
        auto* const secret = Child<QLineEdit>(login, "passwordEdit");
        auto* const code = Child<QLineEdit>(login, "checkCodeEdit");
        ASSERT_TRUE(user && secret && code);
        const QString checkCode = QString::fromStdString(login.CheckCode());
        switch (way) {
        case Way::kMouse:
            ASSERT_TRUE(LogIn());
            return;
        case Way::kKeyboard:
            login.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&login, kWaitMs));
            user->setFocus(Qt::ActiveWindowFocusReason);
            // Over an account remembered by the login before.
            QTest::keyClick(user, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(user, QString::fromLatin1(DemoAccounts::kMainAccount));
            ASSERT_TRUE(TabTo(secret));
            QTest::keyClicks(secret, QString::fromLatin1(DemoAccounts::kMainPassword));
            ASSERT_TRUE(TabTo(code));
            QTest::keyClicks(code, checkCode);
            QTest::keyClick(code, Qt::Key_Return);
            break;
        case Way::kAccessibility:
            Write(user, QString::fromLatin1(DemoAccounts::kMainAccount));
            Write(secret, QString::fromLatin1(DemoAccounts::kMainPassword));
            Write(code, checkCode);
            DoAction(Child<QPushButton>(login, "loginButton"),
                     QAccessibleActionInterface::pressAction());
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->isVisible(); }, kWaitMs));
        QCoreApplication::sendPostedEvents();
    }

    /// The day after login: the second position ordered 100, the order cancelled on
    /// 当日委托. Returns the order's number as the success box told it.
    QString DayBy(Way way)
    {
        CEntrustDlg& entrust = *m_window->EntrustPage();
        auto* const positions = Child<CSkinListCtrl>(entrust, "positionList");
        auto* const quantity = Child<QLineEdit>(entrust, "quantityEdit");
        auto* const entrustButton = Child<QPushButton>(entrust, "entrustButton");
        EXPECT_TRUE(positions && quantity && entrustButton);
        if (!positions || !quantity || !entrustButton || positions->GetItemCount() < 2)
            return {};
        CConfirmDlg* const confirm = entrust.ConfirmDialog();
        auto* const confirmButton = Child<QPushButton>(*confirm, "confirmButton");
        const auto confirmShown = [confirm] { return confirm->isVisible(); };
        const auto orderAnswered = [this] { return !m_boxes.Texts().empty(); };
        m_boxes.Clear();

        // Pick the second position, type the quantity, open and answer the confirmation.
        switch (way) {
        case Way::kMouse:
            ClickRow(*positions, 1);
            TypeText(quantity, QStringLiteral("100"));
            QTest::mouseClick(entrustButton, Qt::LeftButton);
            EXPECT_TRUE(confirmShown());
            QTest::mouseClick(confirmButton, Qt::LeftButton);
            break;
        case Way::kKeyboard:
            EXPECT_TRUE(Activate());
            EXPECT_TRUE(TabTo(positions));
            ArrowTo(positions, 1);
            QTest::keyClick(positions, Qt::Key_Space);
            EXPECT_EQ(QApplication::focusWidget(), quantity) << "Space goes on to 行权数量";
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
            QTest::keyClick(quantity, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor(confirmShown, kWaitMs));
            EXPECT_TRUE(QTest::qWaitFor(
                [confirm] { return QApplication::activeWindow() == confirm; }, kWaitMs));
            EXPECT_TRUE(TabTo(confirmButton))
                << "focus on " << QApplication::focusWidget()->objectName().toStdString();
            QTest::keyClick(confirmButton, Qt::Key_Space);
            break;
        case Way::kAccessibility:
            ToggleRow(positions, 1);
            EXPECT_EQ(positions->FirstSelectedRow(), 1);
            Write(quantity, QStringLiteral("100"));
            Press(entrustButton, confirmShown);
            Press(confirmButton, orderAnswered);
            break;
        }
        EXPECT_TRUE(QTest::qWaitFor(orderAnswered, kWaitMs));
        if (m_boxes.Texts().empty())
            return {};
        const QString orderBox = m_boxes.Texts().front();
        const QString prefix = QStringLiteral("委托成功，委托号是：");
        EXPECT_TRUE(orderBox.startsWith(prefix)) << orderBox.toStdString();
        const QString entrustNo = orderBox.mid(prefix.size());
        QCoreApplication::sendPostedEvents();

        // To 当日委托, pick the new order and cancel it.
        CCurEntrustDlg& today = *m_window->CurEntrustPage();
        auto* const orders = Child<CSkinListCtrl>(today, "entrustList");
        auto* const cancel = Child<QPushButton>(today, "cancelEntrustButton");
        EXPECT_TRUE(orders && cancel);
        if (!orders || !cancel)
            return entrustNo;
        QPushButton* const tab = Button("curEntrustTabButton");
        switch (way) {
        case Way::kMouse:
            QTest::mouseClick(tab, Qt::LeftButton);
            break;
        case Way::kKeyboard:
            // The keyboard is back in the main window once the confirmation is gone.
            EXPECT_TRUE(QTest::qWaitFor(
                [this] { return QApplication::activeWindow() == m_window.get(); }, kWaitMs));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
            break;
        case Way::kAccessibility:
            DoAction(tab, QAccessibleActionInterface::toggleAction());
            break;
        }
        EXPECT_TRUE(today.isVisible());
        const int row = FindRow(*orders, 2, entrustNo);
        EXPECT_GE(row, 0) << "the new order is listed";
        if (row < 0)
            return entrustNo;
        m_boxes.Clear();
        switch (way) {
        case Way::kMouse:
            ClickRow(*orders, row);
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case Way::kKeyboard:
            EXPECT_TRUE(TabTo(orders));
            ArrowTo(orders, row);
            QTest::keyClick(orders, Qt::Key_Space);
            EXPECT_TRUE(TabTo(cancel));
            QTest::keyClick(cancel, Qt::Key_Space);
            break;
        case Way::kAccessibility:
            ToggleRow(orders, row);
            EXPECT_EQ(orders->FirstSelectedRow(), row);
            Press(cancel, orderAnswered);
            break;
        }
        EXPECT_TRUE(QTest::qWaitFor(orderAnswered, kWaitMs));
        EXPECT_EQ(m_boxes.Texts(),
                  std::vector<QString>{QStringLiteral("撤单委托成功，委托号是：") + entrustNo});
        return entrustNo;
    }

    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

// Login, the second position picked, 100 ordered and confirmed, the order picked on
// 当日委托 and cancelled: by the keyboard alone and by accessible actions alone, the
// demo server gets exactly the requests of the same day by mouse.
TEST_F(WithoutTheMouseTest, TheDayByKeyboardOrAccessibleActionsSendsWhatTheMouseSends)
{
    std::vector<Request> byMouse;
    for (const Way way : {Way::kMouse, Way::kKeyboard, Way::kAccessibility}) {
        SCOPED_TRACE(NameOf(way));
        if (way != Way::kMouse) {
            ASSERT_NO_FATAL_FAILURE(StartServer());
        }
        QString entrustNo;
        const int result = Run([&] {
            ASSERT_NO_FATAL_FAILURE(LogInBy(way));
            entrustNo = DayBy(way);
            m_window->reject();
        });
        EXPECT_EQ(result, CHalvornDlg::kResultCancel);
        EXPECT_FALSE(entrustNo.isEmpty());
        std::vector<Request> requests = TakeRequests();
        std::vector<int32_t> order;
        for (const Request& request : requests)
            order.push_back(request.funId);
        // The order and the cancel are among them, once each.
        EXPECT_EQ(std::count(order.begin(), order.end(), kFunEntrust), 1);
        EXPECT_EQ(std::count(order.begin(), order.end(), kFunCanEntrust), 1);
        if (way == Way::kMouse)
            byMouse = std::move(requests);
        else
            EXPECT_EQ(requests, byMouse) << "funIds: " << testing::PrintToString(order);
    }
}

// Each window closes through the accessibility interface exactly as through its close
// box: the main window asks first, the confirmation sends nothing, About and a message
// box go away, the locked terminal stays locked and the login dialog ends the program.
TEST_F(WithoutTheMouseTest, EveryWindowClosesThroughTheAccessibilityInterfaceAsByItsCloseBox)
{
    const QString close = Accessibility::CloseActionName();
    int result = Run([&] {
        ASSERT_TRUE(LogIn());
        (void)TakeRequests();

        // The main window asks; Cancel keeps it running.
        m_boxes.SetAnswer(MessageBoxes::kCancel);
        DoAction(m_window.get(), close);
        EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{kCloseQuestion});
        EXPECT_FALSE(m_window->IsEnded());
        m_boxes.SetAnswer(MessageBoxes::kOk);
        m_boxes.Clear();

        // The confirmation is cancelled: nothing is sent.
        CConfirmDlg* const confirm = OpenConfirmation(0);
        ASSERT_TRUE(confirm->isVisible());
        DoAction(confirm, close);
        EXPECT_FALSE(confirm->isVisible());

        // About, run modally, ends.
        bool aboutClosed = false;
        InsideModalRun([&] { QTest::keyClick(m_window.get(), Qt::Key_F1); },
                       [&] {
                           auto* const about =
                               qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                           ASSERT_NE(about, nullptr);
                           DoAction(about, close);
                           aboutClosed = !about->isVisible();
                       });
        EXPECT_TRUE(aboutClosed);

        // A real message box is answered.
        const MessageBoxes::Handler recorder = MessageBoxes::SetHandler({});
        bool boxClosed = false;
        InsideModalRun([] { MessageBoxes::ShowOwned(nullptr, QStringLiteral("委托失败")); },
                       [&] {
                           auto* const box =
                               qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                           ASSERT_NE(box, nullptr);
                           DoAction(box, close);
                           boxClosed = !box->isVisible();
                       });
        MessageBoxes::SetHandler(recorder);
        EXPECT_TRUE(boxClosed);

        // The lock dialog keeps the terminal locked: only the password opens it.
        EXPECT_TRUE(LockAndUnlock([&](CLockDlg& lock) {
            DoAction(&lock, close);
            EXPECT_TRUE(lock.isVisible());
            EXPECT_FALSE(lock.IsUnlocked());
        }));
        EXPECT_TRUE(TakeRequests().empty()) << "closing sends nothing";

        // And the main window, answered with OK, ends the run.
        DoAction(m_window.get(), close);
    });
    EXPECT_EQ(result, CHalvornDlg::kResultOk);

    // Closing the login dialog ends the program without a question.
    NewWindow();
    m_boxes.Clear();
    result = Run([&] { DoAction(m_window->LoginDialog(), close); });
    EXPECT_EQ(result, CHalvornDlg::kResultOk);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// The account combo box is named by its label, its edit field too, and both say the
// account as their value, not as their name.
TEST_F(WithoutTheMouseTest, TheAccountBoxIsNamedByItsLabelAndValuedByTheAccount)
{
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        auto* const combo = Child<QComboBox>(*m_window->EntrustPage(), "accountComboBox");
        ASSERT_TRUE(combo && combo->lineEdit());
        ASSERT_FALSE(combo->currentText().isEmpty());
        for (QWidget* const widget :
             {static_cast<QWidget*>(combo), static_cast<QWidget*>(combo->lineEdit())}) {
            SCOPED_TRACE(widget->metaObject()->className());
            QAccessibleInterface* const spoken = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(spoken, nullptr);
            EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("股东帐号"));
            EXPECT_EQ(spoken->text(QAccessible::Value), combo->currentText());
        }
        QAccessibleInterface* const spoken = QAccessible::queryAccessibleInterface(combo);
        EXPECT_EQ(spoken->role(), QAccessible::ComboBox);
        EXPECT_EQ(spoken->child(1)->object(), combo->lineEdit());
        m_window->reject();
    });
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}

// Restored to a small size, down to the smallest the window allows, the exercise page
// keeps every control inside it and the terms panel fits or scrolls, never cut off.
TEST_F(WithoutTheMouseTest, AtEverySizeTheExercisePageShowsEveryControlAndTheTermsPanelWhole)
{
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        m_window->showNormal();
        const QSize smallest = CHalvornDlg::MinimumSize();
        EXPECT_EQ(m_window->minimumSize(), smallest);
        CEntrustDlg& entrust = *m_window->EntrustPage();
        ClickRow(*Child<CSkinListCtrl>(entrust, "positionList"), 0);
        auto* const scroll = Child<QScrollArea>(entrust, "termsScrollArea");
        auto* const panel = Child<QWidget>(entrust, "termsPanel");
        ASSERT_TRUE(scroll && panel);
        const QSize sizes[] = {QSize(1280, 720), QSize(990, 560), QSize(990, 400), smallest,
                               QSize(300, 200)};
        for (const QSize asked : sizes) {
            SCOPED_TRACE(testing::Message() << asked.width() << "x" << asked.height());
            m_window->resize(asked);
            const QSize expected = asked.expandedTo(smallest);
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->size() == expected; }, kWaitMs))
                << m_window->width() << "x" << m_window->height();
            QCoreApplication::sendPostedEvents();
            const QRect page = entrust.rect();
            for (QWidget* const control : entrust.findChildren<QWidget*>()) {
                if (control->parentWidget() != &entrust || control->isWindow() ||
                    !control->isVisibleTo(&entrust))
                    continue;
                // A column title may reach past the page; its text may not.
                QRect shown = control->geometry();
                if (const auto* const label = qobject_cast<QLabel*>(control))
                    shown.setWidth(std::min(shown.width(), label->sizeHint().width()));
                EXPECT_TRUE(page.contains(shown))
                    << control->objectName().toStdString() << " "
                    << control->metaObject()->className() << " at " << shown.x() << "," << shown.y()
                    << " " << shown.width() << "x" << shown.height();
            }
            EXPECT_GE(scroll->viewport()->height(), 60) << "a few lines of terms show";
            // Whole: either all of the panel shows, or the rest is a scroll away.
            const int hidden = panel->height() - scroll->viewport()->height();
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), std::max(0, hidden));
            EXPECT_GE(panel->height(), panel->minimumSizeHint().height());
        }
        m_window->reject();
    });
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}
} // namespace

namespace
{
// Keys that ask for nothing send nothing, in every state of the windows the keyboard work
// changed: the login dialog short of a login it could send (nothing typed, the account
// only, no check code, a wrong one), every Tab stop of the three pages (Enter,
// Escape inside a page, Space on what is not a button), the confirmation at each of its stops
// (Enter, Escape, Space on 取消), and the lock dialog. Only the login itself, asked for,
// sends; after it, no request at all.
TEST_F(WithoutTheMouseTest, KeysThatAskForNothingSendNothingInAnyState)
{
    const int result = Run([&] {
        // The login dialog short of a login it could send: nothing typed, the account only,
        // no check code, a wrong check code. Every stop, every key.
        CLoginDlg& login = *m_window->LoginDialog();
        auto* const user = Child<QLineEdit>(login, "userNameEdit");
        auto* const secret = Child<QLineEdit>(login, "passwordEdit");
        auto* const code = Child<QLineEdit>(login, "checkCodeEdit");
        ASSERT_TRUE(user && secret && code);
        const auto wrongCode = [&] {
            QString shown = QString::fromStdString(login.CheckCode());
            shown[0] = shown[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
            return shown;
        };
        const struct
        {
            const char* state;
            bool account;
            bool password;
            bool code;
        } states[] = {
            {"nothing typed", false, false, false},
            {"the account only", true, false, false},
            {"no check code", true, true, false},
            {"a wrong check code", true, true, true},
        };
        login.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&login, kWaitMs));
        for (const auto& s : states) {
            SCOPED_TRACE(s.state);
            user->setText(s.account ? QString::fromLatin1(DemoAccounts::kMainAccount) : QString());
            secret->setText(s.password ? QString::fromLatin1(DemoAccounts::kMainPassword)
                                       : QString());
            user->setFocus(Qt::TabFocusReason);
            for (int stop = 0; stop < 8; ++stop) {
                for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
                    // A wrong code is shown a new one each time: typed again against it.
                    code->setText(s.code ? wrongCode() : QString());
                    QWidget* const focus = QApplication::focusWidget();
                    ASSERT_NE(focus, nullptr);
                    QTest::keyClick(focus, key);
                }
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            EXPECT_FALSE(m_window->isVisible());
            EXPECT_EQ(TakeRequests(), std::vector<Request>{}) << "no login, nothing sent";
        }
        user->clear();
        secret->clear();
        code->clear();
        ASSERT_NO_FATAL_FAILURE(LogInBy(Way::kKeyboard));
        (void)TakeRequests();
        ASSERT_TRUE(Activate());

        // Every Tab stop of each page: Enter, Escape where it stays in the page, Space where
        // it presses no button. Enter on the exercise page finds no code and says so.
        for (const Qt::Key page : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) {
            SCOPED_TRACE(testing::Message() << "Ctrl+" << (page - Qt::Key_0));
            QTest::keyClick(QApplication::focusWidget(), page, Qt::ControlModifier);
            for (int stop = 0; stop < 12; ++stop) {
                QWidget* const focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                const bool inPage = qobject_cast<CPage*>(focus) ||
                                    (focus->parentWidget() && focus->window() == m_window.get() &&
                                     qobject_cast<CPage*>(focus->parentWidget()));
                QTest::keyClick(focus, Qt::Key_Return);
                if (inPage) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    if (!qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                }
                ASSERT_FALSE(m_window->IsEnded()) << focus->objectName().toStdString();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        }
        EXPECT_EQ(TakeRequests(), std::vector<Request>{}) << "the pages' keys";

        // The confirmation at each of its stops: Enter and Escape close it, Space on 取消 too,
        // and the keyboard is back in the main window each time.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
        CEntrustDlg& entrust = *m_window->EntrustPage();
        auto* const positions = Child<CSkinListCtrl>(entrust, "positionList");
        auto* const quantity = Child<QLineEdit>(entrust, "quantityEdit");
        ASSERT_TRUE(TabTo(positions));
        ArrowTo(positions, 0);
        QTest::keyClick(positions, Qt::Key_Space);
        quantity->clear();
        QTest::keyClicks(quantity, QStringLiteral("100"));
        CConfirmDlg* const confirm = entrust.ConfirmDialog();
        const auto openConfirmation = [&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return QTest::qWaitFor([&] { return QApplication::activeWindow() == confirm; },
                                   kWaitMs);
        };
        for (int stop = 0; stop < 4; ++stop) {
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
                SCOPED_TRACE(testing::Message() << "stop " << stop << ", key " << key);
                ASSERT_TRUE(openConfirmation());
                for (int i = 0; i < stop; ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* const focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                if (key == Qt::Key_Space && focus->objectName() != "cancelConfirmButton") {
                    QTest::keyClick(focus, Qt::Key_Escape);
                } else {
                    QTest::keyClick(focus, key);
                }
                EXPECT_FALSE(confirm->isVisible()) << focus->objectName().toStdString();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return QApplication::activeWindow() == m_window.get(); }, kWaitMs));
            }
        }
        EXPECT_EQ(TakeRequests(), std::vector<Request>{}) << "the confirmation's keys";

        // Locked: Tab, Escape, and Enter or Space with nothing or a wrong password typed
        // stay locked and send nothing; the password and Enter unlock.
        bool unlocked = false;
        InsideModalRun(
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier); },
            [&] {
                CLockDlg* const lock = m_window->LockDialog();
                ASSERT_NE(lock, nullptr);
                for (int stop = 0; stop < 3; ++stop) {
                    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
                        QWidget* const focus = lock->focusWidget();
                        ASSERT_NE(focus, nullptr);
                        QTest::keyClick(focus, key);
                        ASSERT_TRUE(lock->isVisible());
                    }
                    QTest::keyClick(lock->focusWidget(), Qt::Key_Tab);
                }
                auto* const edit = Child<QLineEdit>(*lock, "lockPasswordEdit");
                edit->setFocus();
                edit->clear();
                QTest::keyClicks(edit, QString::fromLatin1(DemoAccounts::kMainPassword));
                QTest::keyClick(edit, Qt::Key_Return);
                unlocked = lock->IsUnlocked();
            });
        EXPECT_TRUE(unlocked);
        EXPECT_EQ(TakeRequests(), std::vector<Request>{}) << "the lock's keys";
        m_window->reject();
    });
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}
} // namespace
