// The file name a printer job is offered for download under, made from the job's title as
// PrinterPort::title_jobs gives it ("dipolo: Dipolo 40 m"): the antenna's name (the title
// without its leading "dipolo:") and ".txt". Pure.
//
// Only the characters safe in a file name on every system are kept: ASCII letters and digits, '-'
// and '_'; a letter with an accent or a mark becomes its plain letter (é e, Ñ N), everything else
// a '_' (one for a run of them), none at the end and nothing but a letter or a digit at the start;
// at most 60 characters; a name that Windows keeps for a device (CON, PRN, AUX, NUL, COM1..COM9,
// LPT1..LPT9, in any case) gets a '_' after it. Never a path, never empty: with no such character
// the name is "dipolo".
//
//   "dipolo: Dipolo 40 m"        Dipolo_40_m.txt
//   "dipolo: ../../etc/passwd"   etc_passwd.txt
//   "dipolo: Antena ñandú"       Antena_nandu.txt
//   "dipolo: prn"                prn_.txt
//   "dipolo: ***", ""            dipolo.txt
#pragma once

#include <string>
#include <string_view>

namespace dipolo {

inline constexpr std::size_t kJobNameLimit = 60;

// `title`: the job's title (code page 437); empty where none was given.
std::string printer_job_file_name(std::string_view title);

// The same for the antenna's name alone (code page 437).
std::string safe_file_stem(std::string_view name);

}  // namespace dipolo
