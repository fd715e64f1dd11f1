/*
 * Writes a ConnectionStatus as a JSON object with the keys "connectable" and "extra"; the three
 * overloads differ only in the config writer that turns the extra part into JSON.
 */
#include "checks/runner.hpp"
#include "config/write.hpp"

namespace lumtra::checks {

nlohmann::json write_connection_status(const ConnectionStatus<config::Vod>& status) {
  return {{"connectable", status.connectable}, {"extra", config::write_vod(status.extra)}};
}

nlohmann::json write_connection_status(const ConnectionStatus<config::Parse>& status) {
  return {{"connectable", status.connectable}, {"extra", config::write_parse(status.extra)}};
}

nlohmann::json write_connection_status(const ConnectionStatus<config::Live>& status) {
  return {{"connectable", status.connectable}, {"extra", config::write_live(status.extra)}};
}

}  // namespace lumtra::checks
