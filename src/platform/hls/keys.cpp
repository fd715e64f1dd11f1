#include "platform/hls/keys.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/hls/text.hpp"

namespace lumtra::hls::detail {
namespace {

Keys::const_iterator format_position(const Keys& keys, const std::string& format) {
  return std::lower_bound(
      keys.begin(), keys.end(), format,
      [](const KeyInForce& in_force, const std::string& f) { return in_force.key->format < f; });
}

// A key replaces the one of its key format; METHOD=NONE ends every key.
void apply_key(Keys& keys, const Key& key) {
  if (key.none) {
    keys = {{&key, std::nullopt}};
    return;
  }
  if (keys.size() == 1 && keys[0].key->none) keys.clear();
  auto at = keys.begin() + (format_position(keys, key.format) - keys.begin());
  if (at != keys.end() && at->key->format == key.format) {
    *at = {&key, std::nullopt};
  } else {
    keys.insert(at, {&key, std::nullopt});
  }
}

Tag key_tag(const KeyInForce& in_force) {
  Tag tag = in_force.key->tag;
  if (!in_force.iv) return tag;
  std::string value = tag.value.value_or("");
  if (!value.empty() && value.back() != ',') value += ',';  // a list may end with a comma
  char iv[40];
  std::snprintf(iv, sizeof iv, "IV=0x%032llX", static_cast<unsigned long long>(*in_force.iv));
  tag.value = value + iv;
  return tag;
}

// The keys of `to` that differ from the key of their format in `from`, walking both in format
// order; none when a key format of `from` has no key in `to`, since only METHOD=NONE ends it.
std::optional<Keys> changed_keys(const Keys& from, const Keys& to) {
  Keys changed;
  auto old = from.begin();
  for (const KeyInForce& in_force : to) {
    const std::string& format = in_force.key->format;
    for (; old != from.end() && (old->key->none || old->key->format < format); ++old) {
      if (!old->key->none) return std::nullopt;
    }
    const bool same = old != from.end() && (old->key == in_force.key || old->key->format == format);
    if (!same || !(*old == in_force)) changed.push_back(in_force);
    if (same) ++old;
  }
  for (; old != from.end(); ++old) {
    if (!old->key->none) return std::nullopt;
  }
  return changed;
}

// Tags that take the keys in force from `from` to `to`: the keys of `to` that differ, all of them
// after a METHOD=NONE when a key format must end.
void write_keys(const Keys& from, const Keys& to, std::vector<Tag>& out) {
  if (from == to) return;
  std::optional<Keys> changed;
  if (to.size() == 1 && to[0].key->none) {
    changed = to;
  } else {
    changed = changed_keys(from, to);
    if (!changed) {
      out.push_back(Tag{"EXT-X-KEY", "METHOD=NONE"});
      changed = to;
    }
  }
  std::sort(changed->begin(), changed->end(),
            [](const KeyInForce& a, const KeyInForce& b) { return a.key->order < b.key->order; });
  for (const KeyInForce& in_force : *changed) out.push_back(key_tag(in_force));
}

}  // namespace

bool sets_in_force(const Tag& tag) {
  return tag.name == "EXT-X-KEY" || tag.name == "EXT-X-MAP" || tag.name == "EXT-X-BITRATE";
}

Key read_key(const Tag& tag, std::size_t order) {
  auto attributes = read_attributes(tag.value.value_or("")).value_or(AttributeList{});
  auto method = find_attribute(attributes, "METHOD");
  Key key{tag, order, find_attribute(attributes, "KEYFORMAT").value_or("identity")};
  key.none = method == "NONE";
  key.takes_sequence =
      method && !key.none && key.format == "identity" && !find_attribute(attributes, "IV");
  return key;
}

void apply_tags(InForce& state, const std::vector<Tag>& tags, const Key* keys) {
  for (const Tag& tag : tags) {
    if (tag.name == "EXT-X-KEY") {
      apply_key(state.keys, *keys++);
    } else if (tag.name == "EXT-X-MAP") {
      state.map = tag;
      state.map_keys = state.keys;
    } else if (tag.name == "EXT-X-BITRATE") {
      state.bitrate = tag;
    }
  }
}

Keys with_sequence_iv(Keys keys, uint64_t sequence) {
  for (KeyInForce& in_force : keys) {
    if (in_force.key->takes_sequence) in_force.iv = sequence;
  }
  return keys;
}

void write_sequence_key(Keys& written, uint64_t sequence, std::vector<Tag>& out) {
  auto identity = written.begin() + (format_position(written, "identity") - written.begin());
  if (identity == written.end() || identity->key->format != "identity" ||
      !identity->key->takes_sequence || identity->iv == sequence) {
    return;
  }
  identity->iv = sequence;
  out.push_back(key_tag(*identity));
}

std::vector<Tag> restoring_tags(const InForce& written, const InForce& wanted) {
  std::vector<Tag> tags;
  const Keys* keys = &written.keys;
  if (wanted.map != written.map || wanted.map_keys != written.map_keys) {
    write_keys(*keys, wanted.map_keys, tags);
    keys = &wanted.map_keys;
    tags.push_back(*wanted.map);
  }
  write_keys(*keys, wanted.keys, tags);
  if (wanted.bitrate != written.bitrate && wanted.bitrate) tags.push_back(*wanted.bitrate);
  return tags;
}

}  // namespace lumtra::hls::detail
