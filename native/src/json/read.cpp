#include "json.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace json {
namespace {

// Builds a Value tree from nlohmann's SAX events, keeping repeated keys.
class TreeBuilder {
public:
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.kind = Value::Kind::boolean;
        v.boolean = b;
        return put(std::move(v));
    }
    bool number_integer(number_integer_t) {  // only negative numbers and -0 arrive here
        Value v;
        v.kind = Value::Kind::integer;
        return put(std::move(v));
    }
    bool number_unsigned(number_unsigned_t n) {
        Value v;
        v.kind = Value::Kind::unsigned_integer;
        v.unsigned_integer = n;
        return put(std::move(v));
    }
    bool number_float(number_float_t, const string_t&) {
        Value v;
        v.kind = Value::Kind::floating;
        return put(std::move(v));
    }
    bool string(string_t& s) {
        Value v;
        v.kind = Value::Kind::string;
        v.string = std::move(s);
        return put(std::move(v));
    }
    bool binary(binary_t&) { return false; }  // never produced by a JSON text
    bool start_object(std::size_t) { return open(Value::Kind::object); }
    bool key(string_t& k) {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    Value take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool open(Value::Kind kind) {
        Value v;
        v.kind = kind;
        open_.push_back(std::move(v));
        return true;
    }
    bool close() {
        Value done = std::move(open_.back());
        open_.pop_back();
        return put(std::move(done));
    }
    // Puts a finished value into the container being read, or makes it the root.
    bool put(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
        } else if (Value& parent = open_.back(); parent.kind == Value::Kind::array) {
            parent.array.push_back(std::move(v));
        } else {
            parent.object.emplace_back(std::move(keys_.back()), std::move(v));
            keys_.pop_back();
        }
        return true;
    }

    std::vector<Value> open_;
    std::vector<std::string> keys_;
    Value root_;
    std::string error_;
};

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

std::unexpected<std::string> wrong_type(std::string_view key, std::string_view expected) {
    return fail("invalid type for field `" + std::string(key) + "`, expected " +
                std::string(expected));
}

}  // namespace

Value::~Value() {
    std::vector<Value> pending;
    auto adopt_children = [&pending](Value& v) {
        for (auto& child : v.array) pending.push_back(std::move(child));
        for (auto& member : v.object) pending.push_back(std::move(member.second));
        v.array.clear();
        v.object.clear();
    };
    adopt_children(*this);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        adopt_children(v);
    }
}

std::expected<Value, std::string> parse(std::string_view text) {
    // nlohmann would skip a leading byte-order mark and take a NUL byte as the end of the text;
    // neither may stand in a JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
    if (text.find('\0') != std::string_view::npos) return fail("NUL byte in the text");
    TreeBuilder builder;
    if (!nlohmann::json::sax_parse(text, &builder)) return fail(builder.error());
    return builder.take_root();
}

std::expected<const std::vector<Member>*, std::string> as_object(const Value& value,
                                                                 std::string_view what) {
    if (value.kind != Value::Kind::object) return fail(std::string(what) + " is not an object");
    return &value.object;
}

std::expected<const Value*, std::string> find(const std::vector<Member>& object,
                                              std::string_view key) {
    const Value* found = nullptr;
    for (const auto& [k, v] : object) {
        if (k != key) continue;
        if (found) return fail("duplicate field `" + std::string(key) + "`");
        found = &v;
    }
    return found;
}

std::expected<std::optional<std::string>, std::string> string_field(
    const std::vector<Member>& object, std::string_view key, bool null_is_absent) {
    auto value = find(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    if ((*value)->kind == Value::Kind::null && null_is_absent) return std::nullopt;
    if ((*value)->kind != Value::Kind::string) return wrong_type(key, "a string");
    return (*value)->string;
}

std::expected<std::string, std::string> required_string(const std::vector<Member>& object,
                                                         std::string_view key) {
    auto value = string_field(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return fail("missing field `" + std::string(key) + "`");
    return std::move(**value);
}

std::expected<std::optional<bool>, std::string> bool_field(const std::vector<Member>& object,
                                                           std::string_view key) {
    auto value = find(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    if ((*value)->kind != Value::Kind::boolean) return wrong_type(key, "a boolean");
    return (*value)->boolean;
}

std::expected<const std::vector<Member>*, std::string> required_object(
    const std::vector<Member>& object, std::string_view key) {
    auto value = find(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return fail("missing field `" + std::string(key) + "`");
    if ((*value)->kind != Value::Kind::object) return wrong_type(key, "an object");
    return &(*value)->object;
}

std::expected<std::uint32_t, std::string> required_u32(const std::vector<Member>& object,
                                                       std::string_view key) {
    auto value = find(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return fail("missing field `" + std::string(key) + "`");
    const Value& v = **value;
    if (v.kind != Value::Kind::unsigned_integer ||
        v.unsigned_integer > std::numeric_limits<std::uint32_t>::max())
        return wrong_type(key, "an unsigned 32-bit integer");
    return static_cast<std::uint32_t>(v.unsigned_integer);
}

}  // namespace json
