// PlacementFacts and PlacementDecision: how a finished result is put in place (renamed
// onto the output, written into it, or refused), decided from what is known of the output
// and the staged file at that moment, and from nothing else.

#pragma once

#include "fileidentity.h"

#include <optional>

// What the rename decision knows when the result is to be put in place.
struct PlacementFacts
{
    // Why the output path could not be looked at (an errno value), or 0.
    int lookError = 0;
    bool exists = false;
    // Whether the existing output is a regular file.
    bool regular = true;
    // Why the user may no longer write the existing output, as the tool opening it now
    // would find (made read-only meanwhile, a lease not given up), or 0.
    int writeError = 0;
    // Whether a symbolic link is at the output path now (prepare() followed those that
    // were there, so it appeared during the run); whether it came after the tool had
    // opened its output (cwebp opens it as it starts), and whether the output existed
    // then; whether the owner of each link on the way may write what it leads to.
    bool isLink = false;
    bool linkAfterToolOpened = false;
    bool existedAtToolOpen = false;
    bool linkOwnersMayWrite = true;
    bool appendOnlyFolder = false;
    bool stagedInTemporaryFolder = false;
    // The staged file and the existing output, each where it could be looked at.
    std::optional<FileIdentity> staged;
    std::optional<FileIdentity> existing;
    FileWriter writer;
};
// How the result is put in place, and why.
struct PlacementDecision
{
    enum class Way
    {
        // The staged file gets the output's name.
        Rename,
        // It is copied into the output, which keeps its inode.
        WriteInPlace,
        // The output is left as it is, and the conversion fails.
        Refuse,
        // The staged file, as a new output, takes the place of a link at the output.
        ReplaceLink
    };
    enum class Why
    {
        // Rename: a new file, or one a rename changes nothing of but the contents.
        NewFile,
        KeepsAll,
        // Write in place: a rename could not replace the output as the tool would.
        LinkAtOutput,
        AppendOnlyFolder,
        StagedInTemporaryFolder,
        OtherHardLinks,
        OwnerOrMode,
        AttributesOrFlags,
        // Refuse: why, with the errno value in error where there is one.
        CannotLook,
        NotRegular,
        NotWritable,
        // Refuse: a link put at the output during the run that the tool would not have
        // written through, or that leads to what its owner may not write.
        PlantedLink,
        // Replace the link: it came after the tool had made its new output.
        LinkAfterToolOpened
    };
    Way way;
    Why why;
    int error = 0;
    bool operator==(const PlacementDecision &) const = default;

    // The decision, from the facts alone.
    static PlacementDecision from(const PlacementFacts &facts);
};
