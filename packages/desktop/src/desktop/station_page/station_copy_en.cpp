/*
 * Supplies the English wording of the Station page as four constant records, one each for the page
 * with its setup wizard, the background service, the pinned local model and the management of
 * Chambers. Callers read the texts through named fields, but here only the position ties a text to
 * its field. The header has to be included before the definitions: it provides the types, and a
 * const object at namespace scope stays local to its source file unless an earlier declaration
 * makes it extern.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// Several texts look alike but fill different fields. "Starting" and "Stopping" belong to the run
// of states from "Off" to "Needs attention", while "Starting…" and "Stopping…" stand near the end
// among the button texts. The two sentences after "Owner confirmation" are alternatives, one for
// file tools alone and one that also covers the host shell; the choice between them isn't made
// here. folder_row joins its label and the path with ": ", giving "Remove folder: /work/api", so
// the label must not bring its own colon. Spelling is British, as in "recognise" and "tokenised".
const StationCopy EN{
    "Local execution",
    "Stations",
    "A Station is a computer you explicitly make available to Tarno. It is off by default, and "
    "Chat keeps working while it is off.",
    "Station could not change state",
    "Name this Station before continuing.",
    "Choose at least one Chamber folder.",
    "Choose at least one capability.",
    "Review required",
    "This Station predates separate Chamber boundaries. Review how folders are grouped and each "
    "Chamber's access before turning it on.",
    "Station is off",
    "Its Chamber remains configured. Nothing can run here until you make it available.",
    "Review setup",
    "Off",
    "Starting",
    "On",
    "Stopping",
    "Needs attention",
    "Pair from the web app",
    "Use a short-lived code you created under Stations on the web.",
    "Joining",
    "Check that these details match the web app before confirming.",
    "Pairing ID",
    "One-time code",
    "Station",
    "Platform",
    "Protocol",
    "Expires",
    "Any",
    "This pairing was created for a different operating system.",
    "This pairing can no longer be used",
    "Checking…",
    "Review pairing",
    "Confirming…",
    "Confirm this computer",
    "Active Station",
    "Local service is on. Tunnel availability appears in Chat.",
    "This computer",
    "Availability",
    "While the desktop app is open",
    "Sharing",
    "Only me",
    "Data handling",
    "Standard gateway protection",
    "Sensitive actions",
    "Gate required",
    "Capabilities",
    "Pause Station",
    "Chambers",
    "Workspace",
    "Only this local account can see the real paths. Tarno cloud stores the Chamber name and "
    "approved display hint, never authoritative paths.",
    "Set up this Station",
    "Station setup progress",
    "Name",
    "Chamber",
    "Capabilities",
    "Data handling",
    "Sharing",
    "Availability",
    "Review",
    "Name this Station",
    "Use a name people will recognise when choosing where a Task should run.",
    "Station name",
    "Choose a Chamber",
    "A Chamber is the workspace and permissions Tarno may use. Paths stay local, and no "
    "home-folder fallback is applied.",
    "No folder selected",
    "Choose Folder",
    "Add Folder",
    "Remove",
    "Remove folder",
    "Choose capabilities",
    "The Station enforces this selection locally. Cloud policy can narrow it, but cannot turn a "
    "capability back on.",
    "Read files",
    "Read, list, and search only inside selected Chamber folders.",
    "Lower risk",
    "Write files",
    "Create or replace files inside selected Chamber folders. Cloud policy may require a Gate.",
    "Changes files",
    "Run host shell commands",
    "High risk. Host shell is unconfined: commands start in the Chamber but may reach other files "
    "or the network. It is private-only; sandboxing is required before sharing.",
    "Run sandboxed shell commands",
    "Runs in Docker or Podman with only this Chamber mounted and network off by default. Required "
    "for shared shell access.",
    "High risk",
    "Automate an isolated browser",
    "Pilot setup: install the signed Tarno Browser Boundary and native network containment, then "
    "pin verified Node, daemon, and Chromium digests. Browser flags alone never enable this. Once "
    "ready, it reaches only confirmed HTTPS origins in a Passage-private profile; screenshots "
    "require a Gate.",
    "Allowed HTTPS origins",
    "Enter one exact origin per line, for example https://docs.example.com. Paths, credentials, "
    "local addresses, and redirects to other origins are blocked.",
    "Check & confirm origins",
    "Refresh local checks",
    "Observe one app window",
    "Capture only the approved application's named window, found by its X11 window class and "
    "title. Requires an X11 session; Wayland alone is not supported.",
    "Control one app window",
    "Pilot setup: install the signed Tarno Accessibility Boundary and run an X11 session. Input "
    "goes only to the approved application's named window, and the helper must keep that one "
    "window identity through focus and input; a title lookup alone never enables control.",
    "Ready locally",
    "Needs a local permission or installation fix",
    "Not enabled for this account",
    "Choose data handling",
    "Choose whether output stays encrypted here, is tokenised before leaving, or uses the Tarno "
    "gateway protection and audit path.",
    "Standard",
    "Send the output needed for the Task through Tarno DLP and policy.",
    "Protected",
    "Tokenise protected values on this Station before output leaves it. Requires the local data "
    "capsule rollout.",
    "Local first",
    "Output stays encrypted on this computer. A requester may ask for release, and every exact "
    "output requires your native approval.",
    "Choose who can request work",
    "This release is private-only. Host shell is unconfined; a sandbox is required before sharing "
    "can be enabled.",
    "Private to your signed-in Tarno account.",
    "Selected people",
    "Choose exact active members. They receive Use access only, and sensitive actions still stop "
    "at your Gate.",
    "Organisation",
    "Every active organisation member receives Use access. Host shell remains private and "
    "sensitive actions still stop at your Gate.",
    "Choose availability",
    "The Station stops when the desktop app closes or you pause it.",
    "Resume only after this owner-approved setup.",
    "On a schedule",
    "Accept new Passages only inside these windows while the app is open.",
    "Always available",
    "Requires the managed background service and stronger local controls.",
    "Review local access",
    "Nothing is made available until you confirm this exact setup.",
    "Chamber folders",
    "Data",
    "Owner confirmation",
    "File tools may act only inside the selected Chamber under the capabilities and Gate policy "
    "shown above.",
    "File tools remain inside the selected Chamber. Host shell is unconfined and private-only, and "
    "may reach other files or the network.",
    "Not available yet",
    "Back",
    "Starting…",
    "Stopping…",
    "Make Station Available",
    "Continue",
    "Local Station service state",
    "Choose a Tarno Chamber folder",
    "This account's settings could not be loaded. Open this page again to retry.",
};

// The third to ninth entries each describe a condition of the service, and the tenth to thirteenth
// each name an action on it. Since all are plain texts, swapping two neighbours compiles without
// complaint and puts the wrong words on the page, for instance "Repair service" on the button that
// removes it. The description and the failure text make promises about permissions, so a change to
// what installation or a failed action does has to be checked against them. "Cancel" and "Confirm
// removal" also occur in CHAMBER_MANAGEMENT_EN as separate entries.
const ManagedServiceCopy MANAGED_EN{
    "Background availability",
    "Keep this Station available after Tarno closes. Installation is per-user, uses the existing "
    "reviewed permissions, and happens only when you choose Install.",
    "Status not checked",
    "Not installed",
    "Installed",
    "Available in the background",
    "Definition changed. Repair required",
    "Service needs attention",
    "A signed Windows helper is required before this can be enabled.",
    "Install background service",
    "Refresh status",
    "Repair service",
    "Remove service",
    "Working…",
    "The background service action failed. Chat is still available; no broader computer access was "
    "granted.",
    "Confirm removal",
    "This stops background availability and returns the Station to while-app-open mode.",
    "Cancel",
};

// The entries run in the order of the form: heading, switch, endpoint, model ID, digest, the two
// token limits, then the verification texts. A hint follows the label it explains, so the pair
// must move together. The limits are named without numbers, which leaves kDefaultContextTokens and
// kDefaultOutputTokens free to change without an edit here. The digest hint does state a length of
// 64 characters; that counts the hexadecimal digits of a SHA-256 value, 256 bits at 4 bits each,
// and leaves out any "sha256:" prefix.
const LocalModelCopy LOCAL_MODEL_EN{
    "Governed local model",
    "Pin one Ollama model on this computer. Tarno checks its exact digest before every call and "
    "sends only a binding commitment to the cloud.",
    "Local model",
    "Run bounded text inference through a literal loopback endpoint. It cannot add tools or "
    "broaden the Task Contract.",
    "Loopback endpoint",
    "Use a literal loopback HTTP origin, for example http://127.0.0.1:11434/.",
    "Exact model ID",
    "SHA-256 model digest",
    "Copy the 64-character digest from the installed Ollama model. Mutable aliases are rechecked "
    "before every call.",
    "Context token limit",
    "Output token limit",
    "Verify and pin model",
    "Exact model verified",
    "Verify the endpoint, model ID, digest, and token limits before continuing.",
    "Governed local models are not enabled for this account.",
};

// The overlap message covers more than identical folders: by the rule declared for
// folders_disjoint, /work and /work/api clash, while /work and /workshop do not, because paths are
// compared by component. "One exact bundle ID per line" matches how application_scope_from_input
// is declared to split the field; entering b, a and b on three lines yields a and b, so the
// owner's order and repeats are lost. The last entry speaks of an active Chamber, so it fits
// pausing the last active one as well as removing it.
const ChamberManagementCopy CHAMBER_MANAGEMENT_EN{
    "Chamber name",
    "Name the exact workspace and policy boundary.",
    "Choose a unique Chamber name.",
    "This folder overlaps another Chamber. Edit that Chamber or choose a separate folder.",
    "Group multiple folders in this Chamber",
    "Off by default. Turn this on only when the folders must share one capability and data policy.",
    "Configured Chambers",
    "Save Chamber and add another",
    "Add Chamber",
    "Edit Chamber",
    "Pause Chamber",
    "Paused",
    "Resume Chamber",
    "Cancel",
    "Apply reviewed changes",
    "Allowed application IDs",
    "One exact bundle ID per line, for example com.microsoft.VSCode. Required for screen or input "
    "tools.",
    "Remove this Chamber?",
    "Its opaque identity is revoked in the cloud. Local paths remain private and are removed from "
    "this Station.",
    "Remove Chamber",
    "Confirm removal",
    "A Station must keep at least one active Chamber.",
};

}  // namespace tarno::desktop::station_copy
