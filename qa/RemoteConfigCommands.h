// Session-script commands for the remote configuration: serve a payload, fail the next fetch,
// and read or assert the switch table and its stored copy.
//   remote FILE                 the next fetches serve FILE's text (until another `remote`)
//   remote-fail                 the next fetch fails
//   switch NAME                 prints the table's current value of NAME on standard output
//   expect-switch NAME VALUE    fails unless the table's current value of NAME reads VALUE
//   expect-stored NAME VALUE    fails unless the stored copy under NAME reads VALUE
// NAME is an AD_Placeholders member; the value is read by the row's declared type (bools as
// true/false/1/0).
#pragma once

#include <optional>
#include <string>

struct RemoteConfigVariable;

// Whether `text` reads as the row's current value by its declared type; `error` says why a
// text cannot be read as that type. Used by expect-switch.
std::optional<bool> SwitchValueMatches(const RemoteConfigVariable& row, const std::string& text,
                                       std::string& error);
// The row's current value as text by its declared type (bools as true/false).
std::string SwitchValueText(const RemoteConfigVariable& row);
