// Orders taken out of the terminal and their reasons: the tooltip with the server's status
// name and cancel reason on every row of today's orders and the history, the CSV file of
// a list read back equal, and the tab-separated rows that 复制 puts on the clipboard.

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "tests/support/FixedClock.h"
#include "trade/TradeData.h"
#include "ui/common/GbkText.h"
#include "ui/common/ListExport.h"
#include "ui/pages/CurEntrustDlg.h"
#include "ui/pages/HisEntrustDlg.h"
#include "ui/skin/SkinList.h"

using namespace PageTest;
using TestSupport::LocalMidday;
using TestSupport::ScopedNow;

namespace
{
/// An RFC 4180 reader, for reading back what the export wrote.
std::vector<QStringList> ParseCsv(const QString& text)
{
    // Fields split on commas and records on "\r\n" outside quotes. A lone "\n" or "\r" stays
    // inside the field, so a name with a line break reads back whole.
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, and the index skips the second
            // one.
            if (c == QLatin1Char('"') && next == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                // A single quote closes the field; any text after it, up to the next comma, is
                // added unquoted.
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && next == QLatin1Char('\n')) {
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // A last record is kept only if it has text or earlier fields, so input ending in "\r\n" gives
    // no empty record. For example, "a,b\r\n" gives the single record ["a","b"].
    if (!field.isEmpty() || !record.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

/// Answers the export's file question for the test's scope and keeps what was asked.
class ScopedChooser
{
public:
    // While the object lives, its chooser records each parent and suggested name and returns the
    // fixed answer; the cancel test passes a null QString as that answer.
    explicit ScopedChooser(QString answer) : m_answer(std::move(answer))
    {
        m_previous = ListExport::SetFileNameChooser(
            [this](QWidget* parent, const QString& caption, const QString& suggested) {
                m_parents.push_back(parent);
                m_suggested.push_back(suggested);
                EXPECT_FALSE(caption.isEmpty());
                return m_answer;
            });
    }
    // Puts back whatever chooser was active before, so later tests are unaffected.
    ~ScopedChooser() { ListExport::SetFileNameChooser(m_previous); }
    // The registered lambda captures this, so a copy would record nothing, and its destructor
    // could restore the earlier chooser too soon.
    ScopedChooser(const ScopedChooser&) = delete;
    ScopedChooser& operator=(const ScopedChooser&) = delete;

    std::vector<QWidget*> m_parents;
    std::vector<QString> m_suggested;

private:
    QString m_answer;
    ListExport::FileNameChooser m_previous;
};

// Record fields hold GBK bytes, so UTF-8 literals are converted before storing; tests read them
// back through Shown.
std::string Gbk(const char* utf8)
{
    return ToGbk(QString::fromUtf8(utf8));
}

// Every field the pages show gets the same fixed value, and only number, name, status name and
// reason vary; the one template fills both record types because they share these fields.
template <typename Record>
Record Order(const char* entrustNo, const char* name, const char* statusName,
             const char* cancelInfo)
{
    Record record;
    record.init_date = "20240105";
    record.entrust_time = "93015";
    record.entrust_no = entrustNo;
    record.exchange_type = "1";
    record.stock_account = "A123456789";
    record.entrust_prop = "P";
    record.sopt_code = "1000012";
    record.sopt_name = Gbk(name);
    record.entrust_price = "12.50";
    record.entrust_amount = "1000";
    record.entrust_status = "6";
    record.status_name = Gbk(statusName);
    record.cancel_info = Gbk(cancelInfo);
    return record;
}

/// Both lists hold the same orders: names with a comma, quotes and a line break, and
/// statuses with and without reasons.
void LoadOrders()
{
    const struct
    {
        const char* entrustNo;
        const char* name;
        const char* statusName;
        const char* cancelInfo;
    } orders[] = {
        {"100001", "华信科技期权1", "已撤", "客户撤单"},
        {"100002", "恒远医药期权1,A类", "废单", "超出行权额度"},
        {"100003", "\"东方\"新材\t期权", "已报", ""},
        {"100004", "两行\n名称", " ", "  "},
        {"100005", "华信科技期权2", "", "不在行权期内"},
    };
    // Both lists are cleared first, so each call of Lists reloads exactly these five orders
    // instead of appending to the last ones.
    g_TradeData.m_curEntrusts.clear();
    g_TradeData.m_hisEntrusts.clear();
    for (const auto& o : orders) {
        g_TradeData.m_curEntrusts.push_back(
            Order<qry_entrust_result>(o.entrustNo, o.name, o.statusName, o.cancelInfo));
        g_TradeData.m_hisEntrusts.push_back(
            Order<qry_his_entrust_result>(o.entrustNo, o.name, o.statusName, o.cancelInfo));
    }
}

// One tip per order of LoadOrders. Both parts appear when both are set and the status alone when
// the reason is empty. Row 3, with only blanks, has no tip, and row 4, with no status name, shows
// the reason alone.
const QStringList kExpectedTips = {"委托状态：已撤\n原因：客户撤单",
                                   "委托状态：废单\n原因：超出行权额度", "委托状态：已报", "",
                                   "原因：不在行权期内"};

class OrderExportTest : public PageFixture
{
protected:
    struct ListCase
    {
        const char* name;
        QWidget* page;
        CSkinListCtrl* list;
        int firstColumn; ///< columns before it have no heading and are not taken out
        QString baseName;
    };

    // Each call reloads the orders and refills both pages before returning the two lists. Today's
    // list has one leading column that copies and exports leave out; the history has none.
    std::vector<ListCase> Lists()
    {
        LoadOrders();
        m_curEntrustPage->FillEntrustList();
        m_hisEntrustPage->FillHisEntrustList();
        return {{"today's orders", m_curEntrustPage,
                 Child<CSkinListCtrl>(*m_curEntrustPage, "entrustList"), 1,
                 QStringLiteral("当日委托")},
                {"order history", m_hisEntrustPage,
                 Child<CSkinListCtrl>(*m_hisEntrustPage, "hisEntrustList"), 0,
                 QStringLiteral("历史委托")}};
    }
    static QStringList ShownRow(const CSkinListCtrl& list, int row, int firstColumn)
    {
        // Dropping the leading columns lines the row up with the exported headings.
        return RowTexts(list, row).mid(firstColumn);
    }
    static QStringList Headings(const CSkinListCtrl& list, int firstColumn)
    {
        QStringList headings;
        for (int column = firstColumn; column < list.GetColumnCount(); ++column)
            headings << list.Model().Heading(column);
        return headings;
    }
    // A missing action records a test failure and returns null.
    static QAction* Action(CSkinListCtrl& list, const char* name)
    {
        for (QAction* const action : list.actions()) {
            if (action->objectName() == QLatin1String(name))
                return action;
        }
        ADD_FAILURE() << "no action " << name;
        return nullptr;
    }
};

TEST_F(OrderExportTest, RowsExplainTheServerStatusAndReasonInATooltip)
{
    for (const ListCase& c : Lists()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        // LoadOrders gives five rows, one per expected tip.
        ASSERT_EQ(c.list->GetItemCount(), static_cast<int>(kExpectedTips.size()));
        for (int row = 0; row < c.list->GetItemCount(); ++row) {
            // Every column of a row carries the same tooltip, not only the name column.
            for (int column = 0; column < c.list->GetColumnCount(); ++column)
                EXPECT_EQ(c.list->Model().index(row, column).data(Qt::ToolTipRole).toString(),
                          kExpectedTips[row])
                    << "row " << row << " column " << column;
        }
    }

    // As the demo server sends them: every order of today with a reason shows it.
    ASSERT_NO_FATAL_FAILURE(StartSession());
    // After StartSession the list holds the demo server's orders, so each tip is checked against
    // its stored record instead of fixed text.
    const CSkinListCtrl* const list = Child<CSkinListCtrl>(*m_curEntrustPage, "entrustList");
    ASSERT_NE(list, nullptr);
    int withReason = 0;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        const qry_entrust_result& order = g_TradeData.m_curEntrusts[static_cast<std::size_t>(row)];
        const QString tip = list->Model().index(row, 1).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("委托状态：") + Shown(order.status_name)))
            << tip.toStdString();
        if (!order.cancel_info.empty()) {
            ++withReason;
            EXPECT_TRUE(tip.endsWith(QStringLiteral("\n原因：") + Shown(order.cancel_info)))
                << tip.toStdString();
        }
    }
    // Without this the loop could pass even if no order had a reason.
    EXPECT_GT(withReason, 0) << "the demo book has refused and cancelled orders today";
}

TEST_F(OrderExportTest, ContextMenuOffersCopyAndCsvExport)
{
    for (const ListCase& c : Lists()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        EXPECT_EQ(c.list->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList texts;
        for (const QAction* const action : c.list->actions())
            texts << action->text();
        EXPECT_EQ(texts, QStringList({"复制", "导出 CSV…"}));
    }
}

// Every row, under the headings of the columns shown, into the file the user picked; the
// file is UTF-8 with a byte-order mark and reads back equal through an RFC 4180 reader.
TEST_F(OrderExportTest, CsvOfEveryRowReadsBackEqual)
{
    // Fixing the clock makes the date suffix of the suggested file name known.
    const ScopedNow now(LocalMidday(2024, 1, 15));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const ListCase& c : Lists()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        const QString path = dir.filePath(c.baseName + QStringLiteral(".csv"));
        {
            // A longer file of the same name is replaced whole.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // If the export overwrote only the start of the file, the left-over tail of 'x' bytes
            // would show up as extra records below.
            old.write(QByteArray(100000, 'x'));
        }
        ScopedChooser chooser(path);
        QAction* const exportCsv = Action(*c.list, "exportCsvAction");
        ASSERT_NE(exportCsv, nullptr);
        exportCsv->trigger();

        // The chooser is asked exactly once per export. Its parent is the page, and the suggested
        // name is the base name plus the fixed day.
        ASSERT_EQ(chooser.m_suggested.size(), 1u);
        EXPECT_EQ(chooser.m_suggested[0], c.baseName + QStringLiteral("_20240115.csv"));
        EXPECT_EQ(chooser.m_parents[0], c.page);
        // A successful export shows no message box.
        EXPECT_TRUE(m_boxes.Texts().empty());

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
        // The three BOM bytes are cut off first; otherwise the first heading would begin with
        // them.
        const std::vector<QStringList> records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
        // There must be one heading record plus one record per row; any tail of the old file would
        // add more.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(c.list->GetItemCount()) + 1);
        EXPECT_EQ(records[0], Headings(*c.list, c.firstColumn));
        for (int row = 0; row < c.list->GetItemCount(); ++row)
            EXPECT_EQ(records[static_cast<std::size_t>(row) + 1],
                      ShownRow(*c.list, row, c.firstColumn))
                << "row " << row;
        // Record 2 is row 1, whose name holds a comma, and record 4 is row 3, whose name holds a
        // line break; each comes back as one field.
        EXPECT_TRUE(records[2].contains(QStringLiteral("恒远医药期权1,A类")));
        EXPECT_TRUE(records[4].contains(QStringLiteral("两行\n名称")));
    }
    // Only the two exports are left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList({"历史委托.csv", "当日委托.csv"}))
        << "no temporary file left behind";
}

TEST_F(OrderExportTest, CancelledChoiceWritesNothingAndAFailedWriteSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const ListCase& c : Lists()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        {
            // The null answer cancels the export: the chooser was still asked once, and no box
            // appears.
            ScopedChooser cancelled{QString()};
            Action(*c.list, "exportCsvAction")->trigger();
            EXPECT_EQ(cancelled.m_suggested.size(), 1u);
            EXPECT_TRUE(m_boxes.Texts().empty());
        }
        // The folder "missing" does not exist, so opening the file for writing fails.
        const QString path = dir.filePath(QStringLiteral("missing/orders.csv"));
        ScopedChooser chooser(path);
        // Boxes are cleared so that only the failure's box is counted.
        m_boxes.Clear();
        Action(*c.list, "exportCsvAction")->trigger();
        ASSERT_EQ(m_boxes.Requests().size(), 1u);
        EXPECT_EQ(m_boxes.Requests()[0].kind, MessageBoxes::Kind::Owned);
        EXPECT_EQ(m_boxes.Requests()[0].owner, c.page);
        EXPECT_TRUE(m_boxes.Requests()[0].text.startsWith(
            QStringLiteral("导出失败，未能写入文件 ") + QDir::toNativeSeparators(path) +
            QStringLiteral("：")))
            << m_boxes.Requests()[0].text.toStdString();
        // The text must be longer than the prefix, separator and path together, so some reason
        // follows the colon.
        EXPECT_GT(m_boxes.Requests()[0].text.size(),
                  QStringLiteral("导出失败，未能写入文件 ：").size() + path.size())
            << "with the reason";
        m_boxes.Clear();
    }
    // Neither export created a file, and the missing folder was not created either.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// 复制 (or Ctrl+C in the list) puts the selected rows, lowest first, on the clipboard as
// tab-separated text of the columns shown; with nothing selected the clipboard stays.
TEST_F(OrderExportTest, CopyPutsTheSelectedRowsOnTheClipboardAsTabSeparatedText)
{
    QClipboard* const clipboard = QGuiApplication::clipboard();
    for (const ListCase& c : Lists()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        // Only this page is shown, so its list can take focus for the Ctrl+C step.
        ShowPage(c.page);
        // A known clipboard text shows whether copying with nothing selected changed it.
        clipboard->setText(QStringLiteral("before"));
        c.list->clearSelection();
        Action(*c.list, "copyAction")->trigger();
        EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "nothing selected";

        // Row 3 is selected before row 0, yet the expected text starts with row 0, so the copy
        // orders rows by index, not by when they were selected.
        c.list->SelectRow(3, false);
        c.list->SelectRow(0, true);
        const QString firstRow = ShownRow(*c.list, 0, c.firstColumn).join(QLatin1Char('\t'));
        QString fourthRow = ShownRow(*c.list, 3, c.firstColumn).join(QLatin1Char('\t'));
        // Row 3's name holds a newline, which the copy turns into a space.
        fourthRow.replace(QLatin1Char('\n'), QLatin1Char(' ')); // one line per row
        const QString expected = firstRow + QLatin1Char('\n') + fourthRow + QLatin1Char('\n');
        Action(*c.list, "copyAction")->trigger();
        EXPECT_EQ(clipboard->text(), expected);

        clipboard->setText(QStringLiteral("before"));
        // Waits up to 2000 ms for the window to become active, so the key click reaches the
        // focused list.
        m_host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get(), 2000));
        c.list->setFocus();
        QTest::keyClick(c.list, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), expected) << "Ctrl+C";
        EXPECT_TRUE(m_boxes.Texts().empty());
    }
}

TEST(ListExportTextTest, CsvQuotesPerRfc4180AndTsvKeepsOneLinePerRow)
{
    const QStringList headings = {"权证名称", "说明"};
    const std::vector<QStringList> rows = {
        {"华信科技期权1", "a,b"}, {"引号\"x\"", "两行\r\n文字"}, {"", " 空格 "}};
    // Only fields with a comma, quote or line break are quoted, and inner quotes are doubled.
    // Leading and trailing spaces stay unquoted, and every line ends in CRLF.
    EXPECT_EQ(ListExport::ToCsv(headings, rows),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("权证名称,说明\r\n"
                                                          "华信科技期权1,\"a,b\"\r\n"
                                                          "\"引号\"\"x\"\"\",\"两行\r\n文字\"\r\n"
                                                          ", 空格 \r\n")
                                               .toUtf8());
    // The reader above turns the output back into the same headings and rows.
    EXPECT_EQ(ParseCsv(QString::fromUtf8(ListExport::ToCsv(headings, rows).mid(3))),
              (std::vector<QStringList>{headings, rows[0], rows[1], rows[2]}));
    // Tabs and newlines inside fields become spaces, so "a\tb" turns into "a b". An empty last
    // field leaves a trailing tab.
    EXPECT_EQ(ListExport::ToTsv({{"a\tb", "c"}, {"两行\n文字", ""}}),
              QStringLiteral("a b\tc\n两行 文字\t\n"));
    // With no headings and no rows, the output is the BOM and one empty heading line.
    EXPECT_EQ(ListExport::ToCsv({}, {}), QByteArray("\xEF\xBB\xBF\r\n"));
}

} // namespace
