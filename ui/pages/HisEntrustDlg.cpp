/*
 * Builds the history-orders page: a row of title labels above a skinned list, with 上一页 and 下一页
 * below it. The constructor creates the controls, skins them, sets up the list columns and lays
 * the page out, in that order, since each step uses widgets the one before made. LayoutPage runs
 * again on every resize. FillHisEntrustList clears the list and adds one row per order in
 * g_TradeData.m_hisEntrusts through AddHisEntrustRow, then puts a status tooltip on that row.
 */
#include "ui/pages/HisEntrustDlg.h"

#include <QLabel>
#include <QPushButton>

#include "trade/TradeData.h"
#include "ui/common/ListExport.h"
#include "ui/skin/SkinEngine.h"
#include "ui/skin/SkinList.h"
#include "util/util.h"

namespace
{
// These ten titles serve as both the labels above the list and the list's column headers, and
// their order matches the texts array in AddHisEntrustRow.
const char* const kTitles[CHisEntrustDlg::kColumnCount] = {
    "委托日期", "委托时间", "委托号", "股东帐号", "权证代码",
    "权证名称", "委托价格", "委托数", "委托状态", "成交数"};
// Used only when the columns are created; LayoutPage later gives every column the same width.
constexpr int kFirstColumnWidth = 50;
// The list starts at y = 43, below the title labels at y = 15.
constexpr int kListTop = 43;
constexpr int kTitleTop = 15;
// The title row starts 50 px right of the list's left edge, and its first label is 30 px narrower
// than a column. With list.left() = 1 and 80 px columns, the first label sits at x = 51 and is 50
// px wide, and the second sits at 101.
constexpr int kTitleOffset = 50;
constexpr int kFirstTitleNarrower = 30;
} // namespace

CHisEntrustDlg::CHisEntrustDlg(QWidget* parent) : CPage(parent)
{
    // The object name and accessible name identify the page to code that looks widgets up by name.
    setObjectName(QStringLiteral("hisEntrustPage"));
    setAccessibleName(QStringLiteral("历史委托"));
    // Skinning, columns and layout all touch widgets made here, so this call must come first.
    CreateControls();
    SkinControls();
    InitHisEntrustColumns();
    LayoutPage();
}

CHisEntrustDlg::~CHisEntrustDlg() = default;

void CHisEntrustDlg::CreateControls()
{
    for (int i = 0; i < kColumnCount; ++i)
        m_titleLabels[i] = new QLabel(QString::fromUtf8(kTitles[i]), this);

    m_listHisEntrust = new CSkinListCtrl(this);
    m_listHisEntrust->setObjectName(QStringLiteral("hisEntrustList"));
    m_listHisEntrust->setAccessibleName(QStringLiteral("历史委托"));
    ListExport::AttachContextMenu(*m_listHisEntrust, QStringLiteral("历史委托"));

    m_btnPrevPage = new QPushButton(QStringLiteral("上一页"), this);
    m_btnPrevPage->setObjectName(QStringLiteral("previousPageButton"));
    m_btnNextPage = new QPushButton(QStringLiteral("下一页"), this);
    m_btnNextPage->setObjectName(QStringLiteral("nextPageButton"));
    // Only the size is set here; LayoutPage sets their positions.
    for (QPushButton* const button : {m_btnPrevPage, m_btnNextPage})
        button->resize(PageLayout::kButtonWidth, PageLayout::kButtonHeight);
    // 上一页 and 下一页 have no action: the list always shows every loaded order.
}

void CHisEntrustDlg::SkinControls()
{
    // As a kDialog, the page gets a styled background so the sheet can paint it.
    dsSkinWindow(this, SkinKind::kDialog, "hisentrust_dialog", 0);
    dsSkinWindow(m_btnPrevPage, SkinKind::kPushButton, "btn.prepage", 0);
    dsSkinWindow(m_btnNextPage, SkinKind::kPushButton, "btn.nextpage", 0);
    for (QLabel* const label : m_titleLabels)
        dsSkinWindow(label, SkinKind::kStatic, "title_static", 0);
}

void CHisEntrustDlg::InitHisEntrustColumns()
{
    // dsSkinWindow sets the default row height to 40, so SetRowHeight has to follow it or the
    // skin's height would win.
    for (int column = 0; column < kColumnCount; ++column)
        m_listHisEntrust->InsertColumn(QString::fromUtf8(kTitles[column]),
                                       column == 0 ? kFirstColumnWidth
                                                   : PageLayout::kInitialColumnWidth);
    dsSkinWindow(m_listHisEntrust, SkinKind::kListView, "listctrl_hisentrust", 0);
    // The skin's rows are 40 pixels; history rows are half that.
    m_listHisEntrust->SetRowHeight(kRowHeight);
}

void CHisEntrustDlg::FillHisEntrustList()
{
    // The Fill object is held for the whole rebuild, from the clear to the last row.
    const CSkinListCtrl::Fill fill(*m_listHisEntrust);
    // Cleared first so a refill replaces the rows instead of appending duplicates.
    m_listHisEntrust->DeleteAllItems();
    for (const qry_his_entrust_result& order : g_TradeData.m_hisEntrusts) {
        // The time goes through FormatTime and the status code is named by GetStatusName; the 成交数
        // column is always "0" here.
        AddHisEntrustRow(order.init_date, FormatTime(order.entrust_time), order.entrust_no,
                         order.stock_account, order.sopt_code, order.sopt_name, order.entrust_price,
                         order.entrust_amount, g_TradeData.GetStatusName(order.entrust_status),
                         "0");
        // The new row is the last one, GetItemCount() - 1. The tooltip is empty when both the
        // status name and the cancel info are blank.
        m_listHisEntrust->Model().SetRowToolTip(
            m_listHisEntrust->GetItemCount() - 1,
            PageLayout::OrderToolTip(order.status_name, order.cancel_info));
    }
}

void CHisEntrustDlg::AddHisEntrustRow(const std::string& date, const std::string& time,
                                      const std::string& entrustNo, const std::string& account,
                                      const std::string& code, const std::string& name,
                                      const std::string& price, const std::string& amount,
                                      const std::string& statusName,
                                      const std::string& businessAmount)
{
    // InsertItem returns the new row's index. Each cell gets its column's style ("column0",
    // "column1", ...) before its text.
    const int row = m_listHisEntrust->InsertItem();
    for (int column = 0; column < kColumnCount; ++column)
        dsSetItemStyle(m_listHisEntrust, row, column, PageLayout::ColumnStyle(column), 0);
    const std::string* const texts[kColumnCount] = {
        &date, &time,  &entrustNo, &account,    &code,
        &name, &price, &amount,    &statusName, &businessAmount};
    // dsSetDrawItemValueEx converts each GBK text to UTF-8 for display.
    for (int column = 0; column < kColumnCount; ++column)
        dsSetDrawItemValueEx(m_listHisEntrust, row, column, "textdefault", *texts[column], 0);
}

void CHisEntrustDlg::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first so width() and height() already hold the new size.
    CPage::resizeEvent(event);
    LayoutPage();
}

void CHisEntrustDlg::LayoutPage()
{
    // resizeEvent can arrive before CreateControls has run; nothing can be placed then.
    if (!m_btnPrevPage)
        return;
    const int width = this->width();
    const int height = this->height();
    // The buttons sit 40 px above the bottom edge, 120 px apart to the left of centre. For an 800
    // px page they are at x = 320 and x = 440.
    const int buttonY = height - 40;
    m_btnPrevPage->move(width / 2 - 80, buttonY);
    m_btnNextPage->move(width / 2 - 80 + 120, buttonY);

    // The list spans from y = 43 down to 55 px above the bottom, which leaves room for the
    // buttons.
    const QRect list = PageLayout::FromEdges(1, kListTop, width - 1, height - 55);
    m_listHisEntrust->setGeometry(list);
    const int columns = m_listHisEntrust->GetColumnCount();
    // Integer division drops the remainder: 805 px over 10 columns gives 80 each. The value 100
    // only feeds the title row when the list has no columns.
    const int columnWidth = columns > 0 ? list.width() / columns : 100;
    for (int column = 0; column < columns; ++column)
        m_listHisEntrust->setColumnWidth(column, columnWidth);

    // The title labels follow the same column width, so each title stays over its column after a
    // resize.
    PageLayout::PlaceTitleRow(m_titleLabels.data(), kColumnCount, list.left() + kTitleOffset,
                              columnWidth - kFirstTitleNarrower, columnWidth, kTitleTop);
}
