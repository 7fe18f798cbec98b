#pragma once

#include "metadata/records.h"

#include <QString>
#include <QVariantMap>

#include <map>
#include <vector>

// Candidates from the DJ application's database entry and from the audio file's tags, and the
// fusion of every source's candidates into one ranked query. Pure functions.
namespace soravel::metadata {

// How far each source ("dj", "path", "tags", "djdb") is trusted for each field, 0-1.
using PriorTable = std::map<QString, std::map<FieldType, double>>;

// The shipped trust table.
const PriorTable& default_priors();

// The trust of a source for a field; 0.5 for a source or field the table does not list.
double prior_of(const PriorTable& priors, const QString& source, FieldType type);

// Genre, date, duration and comment-date candidates (source "djdb") from a DJ-application
// metadata map (keys "genre", "release_date", "year", "duration_s", "comment", "comment2").
std::vector<FieldCandidate> candidates_from_djdb(const QVariantMap& meta);

// Title, orchestra (the artist tag), genre and date candidates (source "tags") from a file-tag map.
std::vector<FieldCandidate> candidates_from_tags(const QVariantMap& tags);

// For every field, the candidates grouped by their normalized value and ranked by a reliability
// that combines source trust and confidence, and grows when independent sources agree.
Query fuse(const std::vector<FieldCandidate>& candidates,
           const PriorTable& priors = default_priors());

} // namespace soravel::metadata
