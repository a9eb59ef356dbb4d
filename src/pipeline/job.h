// pipeline/job.h: one source file in, one output file out; and the size estimate of the same.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include "pipeline/job_config.h"
#include "pipeline/job_control.h"

namespace vantorel::pipeline {

enum class JobErrorKind { Source, Decode, Encode, Metadata, Cancelled, Message };

// What the failed step said; describe() puts the kind's words before it.
struct JobError {
  JobErrorKind kind;
  // Decode, Encode, Metadata: what follows "could not decode image: " and the like. Source and
  // Message: the whole sentence, formed by the step below. Cancelled: empty.
  std::string detail;
};

// Exactly what the page shows: "could not decode image: ", "could not encode image: " or "could
// not process metadata: " + the detail; the detail alone for Source and Message; "cancelled".
std::string describe(const JobError& error);

// Reads, checks, decodes, orients, resizes, encodes (or searches), finishes the metadata, keeps the
// stripped original when that is smaller, and saves under a free name in `output_dir`. Stage texts
// go to `progress`; `cancel` is looked at between stages. Nothing is written before the save.
[[nodiscard]] std::expected<ProcessResult, JobError> process_job(const std::string& path, const JobConfig& config,
                                                                 const std::string& output_dir,
                                                                 const CancelFlag& cancel, const ProgressFn& progress);

// The length of the bytes process_job would write, without writing, stage texts or cancellation.
// `config.for_estimate` selects the encoders' faster settings. A read failure is answered with the
// system's own description.
[[nodiscard]] std::expected<std::uint64_t, std::string> estimate_output_size(const std::string& path,
                                                                             const JobConfig& config);

}  // namespace vantorel::pipeline
