/*
 * Shows today's orders from g_TradeData in a skinned list and cancels the selected one.
 * FillEntrustList rebuilds the rows and m_rowOrders together, so row i of the list is entry i of
 * m_rowOrders, and OnCancelEntrust relies on that to find the order number and exchange type. A
 * cancel goes through m_session; on success it queries positions and orders again. LayoutPage
 * places the buttons, the list and the title labels from the page's size on each resize.
 */
#include "ui/pages/CurEntrustDlg.h"

#include <QLabel>
#include <QPushButton>

#include "trade/RequestEnding.h"
#include "trade/Requests.h"
#include "trade/TradeData.h"
#include "ui/common/GbkText.h"
#include "ui/common/ListExport.h"
#include "ui/common/MessageBoxes.h"
#include "ui/pages/UnknownOutcome.h"
#include "ui/skin/SkinEngine.h"
#include "ui/skin/SkinList.h"
#include "util/util.h"

namespace
{
// Column 0 has no title and no text: it only carries its item style.
const char* const kTitles[CCurEntrustDlg::kColumnCount - 1] = {
    "委托时间", "委托号",   "股东帐号", "委托属性", "权证代码",
    "权证名称", "委托价格", "委托数",   "委托状态", "成交数"};
// Column 0 is 50 pixels wide and the list starts at y 43. The title row is 15 from the top and
// starts 74 pixels right of the list's left edge.
constexpr int kFirstColumnWidth = 50;
constexpr int kListTop = 43;
constexpr int kTitleTop = 15;
constexpr int kTitleOffset = 74;
} // namespace

// The columns are inserted after the page is skinned, and LayoutPage runs last, once the list has
// its columns.
CCurEntrustDlg::CCurEntrustDlg(QWidget* parent) : CPage(parent)
{
    setObjectName(QStringLiteral("curEntrustPage"));
    setAccessibleName(QStringLiteral("当日委托"));
    CreateControls();
    SkinControls();
    InitEntrustColumns();
    LayoutPage();
}

CCurEntrustDlg::~CCurEntrustDlg() = default;

void CCurEntrustDlg::CreateControls()
{
    // The labels are filled from kTitles by index, so m_titleLabels must not hold more entries
    // than kTitles.
    for (std::size_t i = 0; i < m_titleLabels.size(); ++i)
        m_titleLabels[i] = new QLabel(QString::fromUtf8(kTitles[i]), this);

    m_listEntrust = new CSkinListCtrl(this);
    m_listEntrust->setObjectName(QStringLiteral("entrustList"));
    m_listEntrust->setAccessibleName(QStringLiteral("当日委托"));
    ListExport::AttachContextMenu(*m_listEntrust, QStringLiteral("当日委托"));

    m_btnCancel = new QPushButton(QStringLiteral("撤 单"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancelEntrustButton"));
    m_btnRefresh = new QPushButton(QStringLiteral("刷 新"), this);
    m_btnRefresh->setObjectName(QStringLiteral("refreshEntrustButton"));
    m_btnPrevPage = new QPushButton(QStringLiteral("上一页"), this);
    m_btnPrevPage->setObjectName(QStringLiteral("previousPageButton"));
    m_btnNextPage = new QPushButton(QStringLiteral("下一页"), this);
    m_btnNextPage->setObjectName(QStringLiteral("nextPageButton"));
    for (QPushButton* const button : {m_btnCancel, m_btnRefresh, m_btnPrevPage, m_btnNextPage})
        button->resize(PageLayout::kButtonWidth, PageLayout::kButtonHeight);

    connect(m_listEntrust, &CSkinListCtrl::RowClicked, this, &CCurEntrustDlg::OnEntrustListClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &CCurEntrustDlg::OnCancelEntrust);
    connect(m_btnRefresh, &QPushButton::clicked, this, &CCurEntrustDlg::OnRefreshEntrust);
    // 上一页 and 下一页 have no action: the list always shows every order.
}

void CCurEntrustDlg::SkinControls()
{
    dsSkinWindow(this, SkinKind::kDialog, "curentrust_dialog", 0);
    dsSkinWindow(m_btnPrevPage, SkinKind::kPushButton, "btn.prepage", 0);
    dsSkinWindow(m_btnNextPage, SkinKind::kPushButton, "btn.nextpage", 0);
    dsSkinWindow(m_btnCancel, SkinKind::kPushButton, "btn.cancel", 0);
    dsSkinWindow(m_btnRefresh, SkinKind::kPushButton, "btn.refresh", 0);
    for (QLabel* const label : m_titleLabels)
        dsSkinWindow(label, SkinKind::kStatic, "title_static", 0);
}

void CCurEntrustDlg::InitEntrustColumns()
{
    // The untitled column 0, 50 wide, comes first, followed by one column per title. The list is
    // skinned only after its columns exist.
    m_listEntrust->InsertColumn(QString(), kFirstColumnWidth);
    for (const char* const title : kTitles)
        m_listEntrust->InsertColumn(QString::fromUtf8(title), PageLayout::kInitialColumnWidth);
    dsSkinWindow(m_listEntrust, SkinKind::kListView, "listctrl_curentrust", 0);
    m_listEntrust->SetRowHeight(kRowHeight);
}

void CCurEntrustDlg::FillEntrustList()
{
    // The Fill object lives for the whole rebuild. The rows and m_rowOrders are cleared together
    // and each grows by one entry per order, which keeps their indexes aligned.
    const CSkinListCtrl::Fill fill(*m_listEntrust);
    m_listEntrust->DeleteAllItems();
    m_rowOrders.clear();
    for (const qry_entrust_result& order : g_TradeData.m_curEntrusts) {
        // The last column, 成交数, always shows "0".
        AddEntrustRow(FormatTime(order.entrust_time), order.entrust_no, order.stock_account,
                      g_TradeData.GetPropName(order.entrust_prop), order.sopt_code, order.sopt_name,
                      order.entrust_price, order.entrust_amount,
                      g_TradeData.GetStatusName(order.entrust_status), "0");
        // The new row is the last one, at GetItemCount() − 1. Its tooltip comes from the order's
        // status name and cancel info.
        m_listEntrust->Model().SetRowToolTip(
            m_listEntrust->GetItemCount() - 1,
            PageLayout::OrderToolTip(order.status_name, order.cancel_info));
        m_rowOrders.push_back({order.entrust_no, order.exchange_type});
    }
}

void CCurEntrustDlg::AddEntrustRow(const std::string& time, const std::string& entrustNo,
                                   const std::string& account, const std::string& propName,
                                   const std::string& code, const std::string& name,
                                   const std::string& price, const std::string& amount,
                                   const std::string& statusName, const std::string& businessAmount)
{
    // Every column, including the empty column 0, gets its style. Texts start at column 1, so
    // column c shows texts[c − 1].
    const int row = m_listEntrust->InsertItem();
    for (int column = 0; column < kColumnCount; ++column)
        dsSetItemStyle(m_listEntrust, row, column, PageLayout::ColumnStyle(column), 0);
    const std::string* const texts[kColumnCount - 1] = {
        &time, &entrustNo, &account, &propName,   &code,
        &name, &price,     &amount,  &statusName, &businessAmount};
    for (int column = 1; column < kColumnCount; ++column)
        dsSetDrawItemValueEx(m_listEntrust, row, column, "textdefault", *texts[column - 1], 0);
}

void CCurEntrustDlg::OnEntrustListClick(int row)
{
    // Only the clicked row stays selected, which makes FirstSelectedRow that row.
    m_listEntrust->DeselectAllBut(row);
}

void CCurEntrustDlg::OnCancelEntrust()
{
    // With no selection the row is −1 and the user is asked to pick an order. A row past
    // m_rowOrders returns without a box.
    const int row = m_listEntrust->FirstSelectedRow();
    if (row < 0) {
        MessageBoxes::ShowApplication(QStringLiteral("请先选中撤单委托"));
        return;
    }
    if (static_cast<std::size_t>(row) >= m_rowOrders.size())
        return;
    // A copy: the cancel's own refresh replaces the rows it came from.
    const RowOrder order = m_rowOrders[static_cast<std::size_t>(row)];
    CancelEntrust(order.entrustNo, order.exchangeType);
}

void CCurEntrustDlg::CancelEntrust(const std::string& entrustNo, const std::string& exchangeType)
{
    // The request and reply are cleared first so that no field from an earlier cancel stays in
    // them.
    m_cancelReq.Clear();
    m_cancelRes.Clear();
    Requests::FillCancel(g_TradeData.m_login, entrustNo, exchangeType, m_cancelReq);

    const bool exchanged = m_session.ReqCanEntrust(m_cancelReq, m_cancelRes);
    // The request has served: the trading context keeps the one copy of the password.
    SecureErase(*m_cancelReq.mutable_password());
    // Success needs both a completed exchange and an error code of 0. The reply's order number is
    // then shown.
    if (exchanged && m_session.GetErrorCode() == 0) {
        MessageBoxes::ShowApplication(QStringLiteral("撤单委托成功，委托号是：") +
                                      FromGbk(m_cancelRes.entrust_no()));
        g_TradeData.QueryPosCode();
        g_TradeData.QueryEntrust();
        return;
    }
    // When the cancel did not succeed, the last report decides. An unknown ending is reported as
    // possibly done; any other ending is a failure with the server's message.
    const ExchangeReport report = m_session.GetLastReport();
    if (EndingOf(report) == RequestEnding::Unknown) {
        // The cancel may have taken effect: say so, and what today's orders show now.
        MessageBoxes::ShowApplication(UnknownOutcome::AfterCancel(report, entrustNo));
        return;
    }
    MessageBoxes::ShowOwned(this, QStringLiteral("撤单委托失败,错误原因:") +
                                      FromGbk(m_session.GetErrorMsg()));
}

void CCurEntrustDlg::OnRefreshEntrust()
{
    // This only asks g_TradeData for today's orders; the list changes when FillEntrustList runs
    // again.
    g_TradeData.QueryEntrust();
}

void CCurEntrustDlg::resizeEvent(QResizeEvent* event)
{
    CPage::resizeEvent(event);
    LayoutPage();
}

void CCurEntrustDlg::LayoutPage()
{
    // The null check skips layout when it is called before the controls exist.
    if (!m_btnPrevPage)
        return;
    const int width = this->width();
    const int height = this->height();
    // The buttons sit 40 pixels above the foot. The two page buttons straddle the middle: at width
    // 800 they are at x 320 and x 440.
    const int buttonY = height - 40;
    m_btnCancel->move(5, buttonY);
    m_btnRefresh->move(85, buttonY);
    m_btnPrevPage->move(width / 2 - 80, buttonY);
    m_btnNextPage->move(width / 2 - 80 + 120, buttonY);

    // The list runs from x 1 to width − 1 and from y 43 to height − 55.
    const QRect list = PageLayout::FromEdges(1, kListTop, width - 1, height - 55);
    m_listEntrust->setGeometry(list);
    const int columns = m_listEntrust->GetColumnCount();
    // Column 0 keeps 50 pixels and the other columns share the rest equally, with integer division
    // dropping any remainder. For a list 798 wide with 11 columns, each takes (798 − 50) / 10 =
    // 74. With one column or none the width is 100.
    const int columnWidth = columns > 1 ? (list.width() - kFirstColumnWidth) / (columns - 1) : 100;
    if (columns > 0)
        m_listEntrust->setColumnWidth(0, kFirstColumnWidth);
    for (int column = 1; column < columns; ++column)
        m_listEntrust->setColumnWidth(column, columnWidth);

    // The titles use the same column width and start 74 pixels right of the list's left edge, so
    // they line up above columns 1 onward.
    PageLayout::PlaceTitleRow(m_titleLabels.data(), static_cast<int>(m_titleLabels.size()),
                              list.left() + kTitleOffset, columnWidth, columnWidth, kTitleTop);
}
