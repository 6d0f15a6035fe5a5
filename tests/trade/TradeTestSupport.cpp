/*
 * Builds the maps that pair each reply-row field name with the record member expected to hold it,
 * for stock accounts, option codes, position codes, and current and historical entrusts.
 * ExpectRecordHoldsRow and ExpectListHoldsRows take these maps, require the map size to equal the
 * row's field count and look each name up in the row, so a map must name every field of its row.
 * ExpectRequestFields checks the other direction: every field of a sent request is set and carries
 * the expected text.
 */
#include "TradeTestSupport.h"

namespace TradeTest
{

FieldMap<qry_stock_account_result> StockAccountFields()
{
    using R = qry_stock_account_result;
    // The row field is named "register" but the member is register_, so the pair keeps the row's
    // own name for the lookup in ExpectRecordHoldsRow.
    return {{"exchange_type", &R::exchange_type}, {"exchange_name", &R::exchange_name},
            {"stock_account", &R::stock_account}, {"holder_status", &R::holder_status},
            {"holder_rights", &R::holder_rights}, {"main_flag", &R::main_flag},
            {"register", &R::register_},          {"seat_no", &R::seat_no},
            {"enable_amount", &R::enable_amount}};
}

FieldMap<qry_opt_code_result> OptCodeFields()
{
    using R = qry_opt_code_result;
    // Entry order carries no meaning, because each name is looked up in the row's descriptor; only
    // the count and the names must match the row.
    return {{"exchange_type", &R::exchange_type},
            {"exchange_type_name", &R::exchange_type_name},
            {"sopt_code", &R::sopt_code},
            {"sopt_name", &R::sopt_name},
            {"apply_code", &R::apply_code},
            {"source_code", &R::source_code},
            {"stock_name", &R::stock_name},
            {"grant_price", &R::grant_price},
            {"apply_price", &R::apply_price},
            {"apply_begin_date", &R::apply_begin_date},
            {"apply_end_date", &R::apply_end_date},
            {"apply_unit", &R::apply_unit},
            {"apply_low_amount", &R::apply_low_amount},
            {"apply_high_amount", &R::apply_high_amount},
            {"sopttax_kind", &R::sopttax_kind},
            {"sopttax_kind_name", &R::sopttax_kind_name},
            {"seat_no", &R::seat_no},
            {"apply_status", &R::apply_status},
            {"status_name", &R::status_name},
            {"tax_months", &R::tax_months},
            {"soptwindow_flag", &R::soptwindow_flag},
            {"soptwindow_flag_name", &R::soptwindow_flag_name},
            {"position_str", &R::position_str}};
}

FieldMap<qry_pos_code_result> PosCodeFields()
{
    using R = qry_pos_code_result;
    return {{"exchange_type", &R::exchange_type},
            {"exchange_type_name", &R::exchange_type_name},
            {"stock_account", &R::stock_account},
            {"sopt_code", &R::sopt_code},
            {"sopt_name", &R::sopt_name},
            {"source_code", &R::source_code},
            {"stock_name", &R::stock_name},
            {"register_amount", &R::register_amount},
            {"confirm_amount", &R::confirm_amount},
            {"used_amount", &R::used_amount},
            {"frozen_amount", &R::frozen_amount},
            {"enable_amount", &R::enable_amount},
            {"sopttax_kind", &R::sopttax_kind},
            {"sopttax_kind_name", &R::sopttax_kind_name},
            {"seat_no", &R::seat_no},
            {"executives_flag", &R::executives_flag},
            {"limitsell_days", &R::limitsell_days},
            {"soptmatch_flag", &R::soptmatch_flag},
            {"soptreg_status", &R::soptreg_status},
            {"status_name", &R::status_name},
            {"tax_months", &R::tax_months},
            {"sum_payable_tax", &R::sum_payable_tax},
            {"sum_paid_tax", &R::sum_paid_tax},
            {"position_str", &R::position_str}};
}

namespace
{
// Shared by current and historical entrusts, whose rows and records carry the same fields; any R
// used here must have each of these as a std::string member.
template <typename R> FieldMap<R> EntrustLikeFields()
{
    return {{"init_date", &R::init_date},           {"entrust_no", &R::entrust_no},
            {"exchange_type", &R::exchange_type},   {"exchange_type_name", &R::exchange_type_name},
            {"stock_account", &R::stock_account},   {"sopt_code", &R::sopt_code},
            {"sopt_name", &R::sopt_name},           {"entrust_bs", &R::entrust_bs},
            {"entrust_price", &R::entrust_price},   {"entrust_amount", &R::entrust_amount},
            {"report_no", &R::report_no},           {"report_time", &R::report_time},
            {"entrust_type", &R::entrust_type},     {"type_name", &R::type_name},
            {"entrust_status", &R::entrust_status}, {"status_name", &R::status_name},
            {"entrust_way", &R::entrust_way},       {"entrust_way_name", &R::entrust_way_name},
            {"entrust_time", &R::entrust_time},     {"entrust_prop", &R::entrust_prop},
            {"cancel_info", &R::cancel_info},       {"withdraw_flag", &R::withdraw_flag},
            {"position_str", &R::position_str}};
}
} // namespace

FieldMap<qry_entrust_result> EntrustFields()
{
    // A field added to only one of the two entrust kinds would need its own map instead of this
    // shared template.
    return EntrustLikeFields<qry_entrust_result>();
}

FieldMap<qry_his_entrust_result> HisEntrustFields()
{
    return EntrustLikeFields<qry_his_entrust_result>();
}

void ExpectRequestFields(const google::protobuf::MessageLite& sent,
                         const std::map<std::string, std::string>& expected)
{
    using google::protobuf::FieldDescriptor;
    // Reflection needs a full Message, which TestSupport::Reflect supplies for the lite request;
    // the unique_ptr owns it and must outlive the reference taken below.
    const std::unique_ptr<google::protobuf::Message> reflected = TestSupport::Reflect(sent);
    const google::protobuf::Message& request = *reflected;
    const auto* descriptor = request.GetDescriptor();
    const auto* reflection = request.GetReflection();
    // EXPECT rather than ASSERT, so the loop still runs and names the culprits: with 5
    // expectations for 6 fields, this fails and the loop also reports "no expectation for" the
    // unnamed field.
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(descriptor->field_count()))
        << "the test must name every field of " << descriptor->name();

    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        const std::string& name = field->name();
        // HasField separates a field set to an empty string from one never set, so a request that
        // leaves an empty field unset fails here.
        EXPECT_TRUE(reflection->HasField(request, field))
            << name << " must be set, even when empty";

        std::string actual;
        // Only string and uint32 fields are compared; a uint32 of 300 becomes the text "300". Any
        // other type fails and skips the comparison through continue.
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING:
            actual = reflection->GetString(request, field);
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            actual = std::to_string(reflection->GetUInt32(request, field));
            break;
        default:
            ADD_FAILURE() << "unexpected field type of " << name;
            continue;
        }
        const auto wanted = expected.find(name);
        if (wanted == expected.end()) {
            ADD_FAILURE() << "no expectation for " << name;
        } else if (name == "password") {
            EXPECT_TRUE(actual == wanted->second) << "the password field differs";
        } else {
            EXPECT_EQ(actual, wanted->second) << name;
        }
    }
}

} // namespace TradeTest
