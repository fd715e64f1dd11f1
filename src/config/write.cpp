/*
 * Writes configuration records as compact JSON text straight into a string, matching nlohmann's
 * dump of the same record byte for byte. The Writer only appends tokens and places commas by
 * looking at the last byte already written. The per-record functions call it in a fixed key order,
 * ascending by byte, because nlohmann's object map sorts keys and the text must come out in that
 * order. text_of runs one record function into a new string, and value_of parses that text back,
 * so the JSON values and write_source_text share the same writing code.
 */
#include "config/write.hpp"

#include <charconv>
#include <string_view>

#include "platform/memory/huge_pages.hpp"
#include "platform/json/json.hpp"

namespace lumtra::config {
namespace {

// Every dump here passes this, so invalid UTF-8 is replaced instead of making dump throw.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Writes compact JSON text the way nlohmann::json::dump(-1, ' ', false, replace) does, object
// keys given in ascending byte order by the caller.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() { out_ += '{'; }
  void end_object() { out_ += '}'; }
  void begin_array() { out_ += '['; }
  void end_array() { out_ += ']'; }
  // A member's key (plain ASCII here), with the comma before every member but the first.
  void key(std::string_view key) {
    // The comma test needs out_ to be non-empty and a key to follow either '{' or a finished
    // value; begin_object always comes before the first key.
    if (out_.back() != '{') out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  void comma_unless_first() {
    if (out_.back() != '[') out_ += ',';
  }

  void null() { out_ += "null"; }
  void number(int32_t n) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
  }
  void string(std::string_view s) {
    const size_t mark = out_.size();
    out_ += '"';
    size_t run = 0;
    // Bytes that need no escaping are not copied one by one: run marks the start of the pending
    // span, which is appended in one piece when an escape is needed or the string ends. A valid
    // multi-byte UTF-8 sequence stays whole inside the span.
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        size_t n = json::utf8_sequence_length(s, i);
        // Resizing to mark drops everything written for this string so far, and dump then writes
        // the whole string again.
        if (n == 0) {
          // nlohmann's own replacement of malformed bytes, whatever its details.
          out_.resize(mark);
          out_ += nlohmann::json(std::string(s)).dump(-1, ' ', false, kReplace);
          return;
        }
        i += n;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      out_.append(s.data() + run, i - run);
      escape(c);
      run = ++i;
    }
    out_.append(s.data() + run, s.size() - run);
    out_ += '"';
  }
  void json(const Ext& value) {
    // A Written ext is already JSON text and is appended as it stands; a value is dumped with the
    // same settings as the rest of the text.
    if (const auto* written = std::get_if<json::Written>(&value)) {
      out_ += written->text;
    } else {
      out_ += std::get<nlohmann::json>(value).dump(-1, ' ', false, kReplace);
    }
  }

  template <class T>
  void nullable(const std::optional<T>& field) {
    if (field) {
      write(*field);
    } else {
      null();
    }
  }
  void write(const std::string& s) { string(s); }
  void write(int32_t n) { number(n); }
  void write(const std::vector<std::string>& items) {
    begin_array();
    for (const std::string& s : items) {
      comma_unless_first();
      string(s);
    }
    end_array();
  }
  template <class T, class F>
  void array(const std::vector<T>& items, F write_item) {
    begin_array();
    for (const T& item : items) {
      comma_unless_first();
      write_item(*this, item);
    }
    end_array();
  }
  template <class T, class F>
  void nullable_array(const std::optional<std::vector<T>>& items, F write_item) {
    if (items) {
      array(*items, write_item);
    } else {
      null();
    }
  }

 private:
  void escape(unsigned char c) {
    switch (c) {
      case '\b':
        out_ += "\\b";
        return;
      case '\t':
        out_ += "\\t";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
      }
    }
  }

  std::string& out_;
};

// Keys in ascending byte order, each record's.

void vod(Writer& w, const Vod& v) {
  // Keys must stay in ascending byte order. Uppercase letters sort before lowercase, so
  // "playerType" comes before "playerUrl" because 'T' is below 'U'.
  w.begin_object();
  w.key("api");
  w.string(v.api);
  w.key("categories");
  w.nullable(v.categories);
  w.key("click");
  w.nullable(v.click);
  if (v.ext) {
    w.key("ext");
    w.json(*v.ext);
  }
  w.key("filterable");
  w.nullable(v.filterable);
  w.key("hide");
  w.nullable(v.hide);
  w.key("jar");
  w.nullable(v.jar);
  w.key("key");
  w.string(v.key);
  w.key("name");
  w.string(v.name);
  w.key("playerType");
  w.nullable(v.playerType);
  w.key("playerUrl");
  w.nullable(v.playerUrl);
  w.key("quickSearch");
  w.number(v.quickSearch);
  w.key("searchable");
  w.number(v.searchable);
  w.key("type");
  w.number(v.type);
  w.end_object();
}

void channel(Writer& w, const Channel& c) {
  w.begin_object();
  w.key("name");
  w.string(c.name);
  w.key("urls");
  w.write(c.urls);
  w.end_object();
}

void live(Writer& w, const Live& l) {
  w.begin_object();
  w.key("channels");
  w.nullable_array(l.channels, channel);
  w.key("epg");
  w.nullable(l.epg);
  w.key("group");
  w.nullable(l.group);
  w.key("name");
  w.nullable(l.name);
  w.key("type");
  w.nullable(l.type);
  w.key("url");
  w.nullable(l.url);
  w.end_object();
}

void parse(Writer& w, const Parse& p) {
  w.begin_object();
  if (p.ext) {
    w.key("ext");
    w.json(*p.ext);
  }
  w.key("name");
  w.string(p.name);
  w.key("type");
  w.number(p.type);
  w.key("url");
  w.string(p.url);
  w.end_object();
}

void rule(Writer& w, const Rule& r) {
  w.begin_object();
  w.key("host");
  w.nullable(r.host);
  w.key("hosts");
  w.nullable(r.hosts);
  w.key("name");
  w.nullable(r.name);
  w.key("regex");
  w.nullable(r.regex);
  w.key("rule");
  w.nullable(r.rule);
  w.end_object();
}

void opt(Writer& w, const Opt& o) {
  w.begin_object();
  w.key("category");
  w.number(o.category);
  w.key("name");
  w.string(o.name);
  w.key("value");
  w.string(o.value);
  w.end_object();
}

void ijk(Writer& w, const Ijk& i) {
  w.begin_object();
  w.key("group");
  w.string(i.group);
  w.key("options");
  w.array(i.options, opt);
  w.end_object();
}

void source(Writer& w, const Source& s) {
  w.begin_object();
  w.key("ads");
  w.nullable(s.ads);
  w.key("flags");
  w.nullable(s.flags);
  w.key("ijk");
  w.nullable_array(s.ijk, ijk);
  w.key("lives");
  w.array(s.lives, live);
  w.key("parses");
  w.nullable_array(s.parses, parse);
  w.key("rules");
  w.nullable_array(s.rules, rule);
  w.key("sites");
  w.array(s.sites, vod);
  // spider and wallpaper are left out when absent, while warningText is written as null.
  if (s.spider) {
    w.key("spider");
    w.string(*s.spider);
  }
  if (s.wallpaper) {
    w.key("wallpaper");
    w.string(*s.wallpaper);
  }
  w.key("warningText");
  w.nullable(s.warningText);
  w.end_object();
}

template <class R>
std::string text_of(const R& record, void (*write)(Writer&, const R&), size_t size_hint = 0) {
  std::string out = memory::huge_page_string(size_hint);
  Writer w(out);
  write(w, record);
  return out;
}

template <class R>
nlohmann::json value_of(const R& record, void (*write)(Writer&, const R&)) {
  // The record is written as text and then parsed back, so an ext held as Written text becomes a
  // value tree again in the result.
  return nlohmann::json::parse(text_of(record, write));
}

// Somewhat more than the written size of a usual configuration, so that the text is not copied
// while it grows; the pages it does not fill are never touched.
size_t written_size_hint(const Source& s) {
  // A site with a 3-byte key, a 4-byte name, a 20-byte api and an ext gives 4096 + 256 + 27 + 512
  // = 4891; a live with 10 channels adds 256 + 2560.
  size_t size = 4096;
  for (const Vod& v : s.sites) {
    size += 256 + v.key.size() + v.name.size() + v.api.size() + (v.ext ? 512 : 0);
  }
  for (const Live& l : s.lives) size += 256 + (l.channels ? l.channels->size() * 256 : 0);
  return size;
}

}  // namespace

// Only the whole source gets a size hint; every value_of call uses text_of's default hint of 0.
std::string write_source_text(const Source& s) { return text_of(s, source, written_size_hint(s)); }

nlohmann::json write_source(const Source& s) { return value_of(s, source); }
nlohmann::json write_vod(const Vod& v) { return value_of(v, vod); }
nlohmann::json write_live(const Live& l) { return value_of(l, live); }
nlohmann::json write_channel(const Channel& c) { return value_of(c, channel); }
nlohmann::json write_parse(const Parse& p) { return value_of(p, parse); }
nlohmann::json write_rule(const Rule& r) { return value_of(r, rule); }
nlohmann::json write_ijk(const Ijk& i) { return value_of(i, ijk); }
nlohmann::json write_opt(const Opt& o) { return value_of(o, opt); }

}  // namespace lumtra::config
