// The terminal's day in a process of its own, for counting the copies of the password it
// keeps at rest: logs in to a demo server of another process, places an order, cancels
// it, locks and unlocks, then looks through every writable page of its own memory for the
// password and prints what it found. Started by PasswordAtRestTest.
//
//   halvorn_password_probe
//
// The working folder holds config/ClientConfig.ini naming the server. The password is
// typed key by key from the constant below, so the probe itself makes no copy of it; the
// constant lies in read-only memory, which is not looked at.
//
// Standard output: one line "copy REGION OFFSET FORM" for each copy found (FORM is
// "bytes" or "utf16"), then "copies N", or "failed WHAT" when the day did not go through.
// Built with AddressSanitizer it runs the day but counts nothing ("skipped ...").

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "PasswordCanary.h"
#include "server/ServerOptions.h"
#include "trade/TradeData.h"
#include "trade/TradeUi.h"
#include "ui/HalvornDlg.h"
#include "ui/LockDlg.h"
#include "ui/LoginDlg.h"
#include "ui/QtTradeUi.h"
#include "ui/WindowEvents.h"
#include "ui/common/MessageBoxes.h"
#include "ui/pages/ConfirmDlg.h"
#include "ui/pages/CurEntrustDlg.h"
#include "ui/pages/EntrustDlg.h"
#include "ui/skin/SkinList.h"

namespace
{
using DemoAccounts::kMainAccount;
/// The main account's password in the book the test gives the server.
constexpr const auto& kCanary = kPasswordCanary;
constexpr int kWaitMs = 5000;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// Types text into a widget one key at a time, each key event carrying one character.
void TypeKeys(QWidget* widget, std::string_view text)
{
    for (const char c : text)
        QTest::keyClick(widget, c);
}

struct Copy
{
    std::string region;
    unsigned long offset;
    const char* form;
};

/// Whether the canary starts at `at`, as bytes (step 1) or as UTF-16 (step 2: each
/// character followed by a zero byte). Compared against the read-only constant, so the
/// search makes no copy of its own.
bool CanaryAt(std::string_view bytes, std::size_t at, std::size_t step)
{
    const std::size_t length = sizeof kCanary - 1;
    if (bytes.size() - at < length * step)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[at + i * step] != kCanary[i] || (step == 2 && bytes[at + i * 2 + 1] != '\0'))
            return false;
    }
    return true;
}

/// Every copy of the canary, as bytes or as UTF-16, in the process's writable memory. The
/// pages are read through /proc/self/mem into a mapping of their own that is itself left
/// out, so the search adds no copy either.
std::vector<Copy> FindCopies()
{
    constexpr std::size_t kChunk = 16u << 20;
    void* const mapped =
        ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    char* const buffer = static_cast<char*>(mapped);
    const unsigned long bufferBegin = reinterpret_cast<unsigned long>(buffer);
    const std::size_t overlap = 2 * (sizeof kCanary - 1);

    std::vector<Copy> copies;
    std::ifstream maps("/proc/self/maps");
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::string line;
    while (memory >= 0 && std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        // Writable, private memory only: the program's constants are read-only.
        if (perms.size() < 4 || perms[1] != 'w' || perms[3] != 'p' || path == "[vvar]")
            continue;
        const std::size_t dash = range.find('-');
        const unsigned long begin = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
        if (begin == bufferBegin)
            continue;
        // In chunks that overlap by a canary's length, each hit counted where it starts.
        for (unsigned long from = begin; from < end; from += kChunk - overlap) {
            const std::size_t want = std::min<unsigned long>(kChunk, end - from);
            const ssize_t got = ::pread(memory, buffer, want, static_cast<off_t>(from));
            if (got <= 0)
                break;
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            const std::size_t last = from + want >= end ? bytes.size() : bytes.size() - overlap;
            for (std::size_t at = 0; at < last; ++at) {
                if (bytes[at] != kCanary[0])
                    continue;
                for (const std::size_t step : {1u, 2u}) {
                    if (CanaryAt(bytes, at, step))
                        copies.push_back({path.empty() ? "anonymous" : path, from - begin + at,
                                          step == 1 ? "bytes" : "utf16"});
                }
            }
            if (from + want >= end)
                break;
        }
    }
    if (memory >= 0)
        ::close(memory);
    ::munmap(mapped, kChunk);
    return copies;
}

bool Day(CHalvornDlg& window, std::string& failed)
{
    CLoginDlg* const login = window.LoginDialog();
    auto* const user = login->findChild<QLineEdit*>(QStringLiteral("userNameEdit"));
    auto* const secret = login->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    auto* const code = login->findChild<QLineEdit*>(QStringLiteral("checkCodeEdit"));
    user->clear();
    TypeKeys(user, kMainAccount);
    TypeKeys(secret, kCanary);
    TypeKeys(code, login->CheckCode());
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("loginButton")),
                      Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window.isVisible(); }, kWaitMs)) {
        failed = "login";
        return false;
    }
    QCoreApplication::sendPostedEvents();

    // An order for the first position, confirmed.
    CEntrustDlg& entrust = *window.EntrustPage();
    auto* const positions = entrust.findChild<CSkinListCtrl*>(QStringLiteral("positionList"));
    if (positions->GetItemCount() == 0) {
        failed = "positions";
        return false;
    }
    positions->SelectRow(0, false);
    emit positions->RowClicked(0);
    TypeKeys(entrust.findChild<QLineEdit*>(QStringLiteral("quantityEdit")), "100");
    entrust.findChild<QPushButton*>(QStringLiteral("entrustButton"))->click();
    CConfirmDlg* const confirm = entrust.ConfirmDialog();
    confirm->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    const std::string orderNo = confirm->EntrustReply().entrust_no();
    if (orderNo.empty()) {
        failed = "order";
        return false;
    }
    QCoreApplication::sendPostedEvents();

    // The order cancelled.
    CCurEntrustDlg& today = *window.CurEntrustPage();
    auto* const orders = today.findChild<CSkinListCtrl*>(QStringLiteral("entrustList"));
    int row = -1;
    for (int i = 0; i < orders->GetItemCount(); ++i)
        if (orders->Model().Text(i, 2) == QString::fromStdString(orderNo))
            row = i;
    if (row < 0) {
        failed = "listed";
        return false;
    }
    orders->SelectRow(row, false);
    today.findChild<QPushButton*>(QStringLiteral("cancelEntrustButton"))->click();
    QCoreApplication::sendPostedEvents();

    // Locked, a wrong password, then the right one.
    bool unlocked = false;
    QTimer::singleShot(0, &window, [&] {
        CLockDlg* const lock = window.LockDialog();
        if (!lock)
            return;
        auto* const edit = lock->findChild<QLineEdit*>(QStringLiteral("lockPasswordEdit"));
        auto* const unlock = lock->findChild<QPushButton*>(QStringLiteral("unlockButton"));
        TypeKeys(edit, "not-the-password");
        QTest::mouseClick(unlock, Qt::LeftButton);
        edit->clear();
        TypeKeys(edit, kCanary);
        QTest::mouseClick(unlock, Qt::LeftButton);
        unlocked = lock->IsUnlocked();
    });
    window.findChild<QPushButton*>(QStringLiteral("lockButton"))->click();
    if (!unlocked) {
        failed = "unlock";
        return false;
    }
    QCoreApplication::sendPostedEvents();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every box answers at once, as a user pressing OK.
    MessageBoxes::SetHandler([](const MessageBoxes::Request&) { return MessageBoxes::kOk; });
    CQtTradeUi tradeUi;
    SetTradeUi(&tradeUi);
    int status = 1;
    {
        CHalvornDlg window;
        SetMainWindow(&window);
        QTimer::singleShot(0, &window, [&] {
            std::string failed;
            if (!Day(window, failed)) {
                std::printf("failed %s\n", failed.c_str());
            } else if (kSanitized) {
                // AddressSanitizer keeps freed memory aside and reserves terabytes of shadow:
                // a count there says nothing of the terminal's own.
                std::printf("skipped under AddressSanitizer\n");
                status = 0;
            } else {
                // At rest: whatever served a request has done so; only the session is open.
                QCoreApplication::processEvents();
                const std::vector<Copy> copies = FindCopies();
                for (const Copy& copy : copies)
                    std::printf("copy %s %lx %s\n", copy.region.c_str(), copy.offset, copy.form);
                std::printf("copies %zu\n", copies.size());
                status = 0;
            }
            std::fflush(stdout);
            window.EndDialog(CHalvornDlg::kResultOk);
        });
        window.DoModal();
        SetMainWindow(nullptr);
    }
    SetTradeUi(nullptr);
    return status;
}
