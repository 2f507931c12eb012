// A Linux printer's failures: the failure that each system error is, what an lp device's status
// byte says, and the lines that say a failure's cause on standard error at the end of the run
// (said with what every system shares, printer_common.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"
#include "platform/printer_common.h"

namespace dipolo {

// What an lp device's status byte says about the printer: its bits, read here alone.
enum class LpCondition { out_of_paper, off_line, error, ready };
LpCondition lp_condition(int status);

// What a failed write means for the printer: errno, and the lp status byte when the device gave
// one. The status refines only an EIO.
PrinterFailure printer_failure_for(int error_number, std::optional<int> lp_status);

// " (DIPOLO_LPTn may name a file, a FIFO, a printer device, printer:NAME or |command)"
std::string any_printer_hint(int printer);
// Why LPT1 has no printer: its device `path` does not exist, and CUPS's default destination
// could not be had (`refused`: why).
std::string cups_fallback_failure_text(const std::string& path, const std::string& refused);
// How a process ended, from its wait status: "ended with status 1", "was ended by signal 9
// (Killed)".
std::string process_end_text(int wait_status);

// Why opening the path failed, with a hint where one helps (`named`: the path was given in the
// printer's variable).
std::string open_failure_text(int printer, const std::string& path, bool named, int error);
// Why a write failed, with the printer's own word where it gave one (`fifo`: the path is a FIFO).
std::string write_failure_text(const std::string& path, int error, std::optional<int> lp_status,
                               bool fifo);

}  // namespace dipolo
