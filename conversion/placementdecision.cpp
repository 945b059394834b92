// PlacementDecision: how a result is put in place. See placementdecision.h.

#include "placementdecision.h"

PlacementDecision PlacementDecision::from(const PlacementFacts &facts)
{
    if (facts.lookError != 0)
        return {Way::Refuse, Why::CannotLook, facts.lookError};
    // A link that came after the tool had opened its output is none it wrote through. A
    // new file it made would stand at the name: the result takes the link's place. An
    // existing one the link has replaced is gone from the name: nothing is changed.
    if (facts.isLink && facts.linkAfterToolOpened) {
        return facts.existedAtToolOpen
                   ? PlacementDecision{Way::Refuse, Why::PlantedLink}
                   : PlacementDecision{Way::ReplaceLink, Why::LinkAfterToolOpened};
    }
    // Beyond the tool: never through a link to what its owner may not write.
    if (facts.isLink && !facts.linkOwnersMayWrite)
        return {Way::Refuse, Why::PlantedLink};
    if (facts.exists && !facts.regular)
        return {Way::Refuse, Why::NotRegular};
    if (facts.exists && facts.writeError != 0)
        return {Way::Refuse, Why::NotWritable, facts.writeError};
    // A symbolic link put at the output meanwhile is followed, as the tool opening its
    // output now would follow it.
    if (facts.isLink)
        return {Way::WriteInPlace, Why::LinkAtOutput};
    // Nothing in an append-only folder can be replaced.
    if (facts.exists && facts.appendOnlyFolder)
        return {Way::WriteInPlace, Why::AppendOnlyFolder};
    // Only a file staged beside the output can be renamed onto it.
    if (facts.stagedInTemporaryFolder)
        return {Way::WriteInPlace, Why::StagedInTemporaryFolder};
    if (!facts.exists)
        return {Way::Rename, Why::NewFile};
    // A file that cannot be looked at may have anything a rename would lose: it is written
    // in place, which keeps whatever it is.
    if (!facts.staged || !facts.existing)
        return {Way::WriteInPlace, Why::AttributesOrFlags};
    // Other hard links would keep the old picture.
    if (facts.existing->links != 1)
        return {Way::WriteInPlace, Why::OtherHardLinks};
    if (!FileIdentities::canTakeOwnerAndMode(*facts.staged, *facts.existing, facts.writer))
        return {Way::WriteInPlace, Why::OwnerOrMode};
    // An attribute or a flag that cannot be read might be lost: written in place too.
    if (!FileIdentities::sameAttributesAndFlags(*facts.staged, *facts.existing))
        return {Way::WriteInPlace, Why::AttributesOrFlags};
    return {Way::Rename, Why::KeepsAll};
}
