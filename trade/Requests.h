#pragma once

#include <ctime>
#include <string>

#include "WrappedMessage.pb.h"
#include "trade/OrderCheck.h"

struct login_result;

/// Every request of the trading day, built in one place from the logged-in account record
/// (GBK texts, the password as the account record holds it). Each clears the message
/// first. The login's own request is in trade/LoginRequest.h.
namespace Requests
{
/// The shareholder accounts.
void FillStockAccQuery(const login_result& login, quorvanta::MsgQryStockAcc_req& req);
/// The option codes with their exercise terms.
void FillOptCodeQuery(const login_result& login, quorvanta::MsgQryOptCode_req& req);
/// The exercisable positions of one shareholder account.
void FillPosCodeQuery(const login_result& login, const std::string& stockAccount,
                      quorvanta::MsgQryPosCode_req& req);
/// Today's orders.
void FillEntrustQuery(const login_result& login, quorvanta::MsgQryEntrust_req& req);
/// The orders of the ninety calendar days before `now`'s local date, that day excluded.
void FillHisEntrustQuery(const login_result& login, std::time_t now,
                         quorvanta::MsgQryHisEntrust_req& req);
/// An exercise order: the field named Amount carries the exercise price, the quantity goes
/// as typed.
void FillEntrust(const login_result& login, const OrderCheck::Order& order,
                 quorvanta::MsgEntrust_req& req);
/// The cancel of one order of today, named by its number and exchange as listed.
void FillCancel(const login_result& login, const std::string& entrustNo,
                const std::string& exchangeType, quorvanta::MsgCanEntrust_req& req);
} // namespace Requests
