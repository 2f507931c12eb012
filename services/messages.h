// The message table: every text that the services print about errors, by 16-bit message id.
// The high byte of an id is its group: 0x10 run-time errors (error n has id 0x1000 + n),
// 0x80 phrases of reports and prompts, 0x90 and 0x94 internal failures, 0x98 start-up
// failures, 0x9A lower-layer failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dipolo {

namespace msg {
inline constexpr std::uint16_t unprintable_error = 0x10FF;
inline constexpr std::uint16_t redo_from_start = 0x8000;
inline constexpr std::uint16_t hit_any_key = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t of = 0x8009;
inline constexpr std::uint16_t line = 0x800A;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t user_break = 0x800D;
inline constexpr std::uint16_t no_line_number = 0x9400;
inline constexpr std::uint16_t requires_dos = 0x9800;
inline constexpr std::uint16_t startup_out_of_memory = 0x9802;
inline constexpr std::uint16_t run_time_error_heading = 0x9AFF;
}  // namespace msg

// The text of the first row with the id, searched from the first row; nullopt when the table
// has no such row.
std::optional<std::string_view> message_text(std::uint16_t message_id);

// The text of a run-time error or other message as a report shows it: "Unprintable error"
// for an id without a row.
std::string_view message_or_unprintable(std::uint16_t message_id);

}  // namespace dipolo
