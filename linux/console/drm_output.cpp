// Finding the outputs, showing a dumb buffer on one, and putting its CRTC back.
#include "drm_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

// Closes only a descriptor it still holds. DrmMaster, DumbFrame and ShownFrame below keep plain
// copies of the same number, so the card has to outlive all three.
DrmCard::~DrmCard() {
    if (fd >= 0) close(fd);
}

namespace {

constexpr char kDriFolder[] = "/dev/dri";

// What PutBackTakenCard puts back: each set once taken, cleared by its owner once put back.
std::atomic<const DrmMaster*> g_master{nullptr};
// Points at the caller's own object, so that object must stay at its address until its destructor
// has cleared this.
std::atomic<const ShownFrame*> g_shown{nullptr};
// A handler may interrupt the very code that stores these, so a load must not need a lock.
static_assert(decltype(g_master)::is_always_lock_free && decltype(g_shown)::is_always_lock_free);

// libdrm allocates what its getters return and wants each kind given to its own free call;
// unique_ptr skips the deleter for null, so a failed getter needs no special case.
struct ResourcesDone {
    void operator()(drmModeRes* resources) const { drmModeFreeResources(resources); }
};
struct ConnectorDone {
    void operator()(drmModeConnector* connector) const { drmModeFreeConnector(connector); }
};
struct EncoderDone {
    void operator()(drmModeEncoder* encoder) const { drmModeFreeEncoder(encoder); }
};
struct CrtcDone {
    void operator()(drmModeCrtc* crtc) const { drmModeFreeCrtc(crtc); }
};
using ResourcesPtr = std::unique_ptr<drmModeRes, ResourcesDone>;
using ConnectorPtr = std::unique_ptr<drmModeConnector, ConnectorDone>;
using EncoderPtr = std::unique_ptr<drmModeEncoder, EncoderDone>;
using CrtcPtr = std::unique_ptr<drmModeCrtc, CrtcDone>;

std::string Reason(int error) {
    return std::strerror(error);
}

// Raw ioctls rather than libdrm's wrappers, which promise nothing about signal handlers.
void GiveUp(const DrmMaster& master) {
    ioctl(master.fd, DRM_IOCTL_DROP_MASTER, nullptr);
}

// Works on a copy, since the ioctl may write to its argument and shown stays const. Only an
// interrupted call is repeated; another error ends the loop, with nobody left to tell.
void SetBack(const ShownFrame& shown) {
    drm_mode_crtc request = shown.saved;
    while (ioctl(shown.fd, DRM_IOCTL_MODE_SETCRTC, &request) != 0 && errno == EINTR) {
    }
}

// card0, card1, ... in the kernel's order; the render nodes have no outputs.
std::vector<std::string> CardPaths() {
    // Sorted as numbers, not as text, so that card10 comes after card2. A folder that cannot be
    // opened gives an empty list, which FindOutput reports as no graphics card.
    std::vector<int> numbers;
    if (DIR* folder = opendir(kDriFolder)) {
        while (const dirent* entry = readdir(folder)) {
            const char* name = entry->d_name;
            // Takes "card" followed by digits alone: "card0" passes, while "card" and "renderD128"
            // do not.
            if (std::strncmp(name, "card", 4) == 0 && name[4] && std::strspn(name + 4, "0123456789") == std::strlen(name + 4))
                numbers.push_back(std::atoi(name + 4));
        }
        closedir(folder);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> paths;
    for (const int number : numbers) paths.push_back(std::string(kDriFolder) + "/card" + std::to_string(number));
    return paths;
}

// The demand for at least one mode is what lets CurrentMode fall back to modes[0].
bool Connected(const drmModeConnector& connector) {
    return connector.connection == DRM_MODE_CONNECTED && connector.count_modes > 0;
}

// The CRTC that drives the connector now, else the first one its encoders can use that drives
// nothing: one that drives another output is left to it. 0 when there is none.
std::uint32_t CrtcFor(int fd, const drmModeRes& resources, const drmModeConnector& connector) {
    if (connector.encoder_id) {
        const EncoderPtr encoder(drmModeGetEncoder(fd, connector.encoder_id));
        if (encoder && encoder->crtc_id) return encoder->crtc_id;
    }
    // Bit i stands for the i-th entry of resources.crtcs, not for a CRTC id. With possible at
    // binary 110 and entry 1 showing a buffer, entry 2 is chosen if it shows none. The bound of 32
    // keeps the shift within the mask.
    std::uint32_t possible = 0;
    for (int i = 0; i < connector.count_encoders; ++i) {
        const EncoderPtr encoder(drmModeGetEncoder(fd, connector.encoders[i]));
        if (encoder) possible |= encoder->possible_crtcs;
    }
    for (int i = 0; i < resources.count_crtcs && i < 32; ++i) {
        if (!(possible & (1u << i))) continue;
        const CrtcPtr crtc(drmModeGetCrtc(fd, resources.crtcs[i]));
        if (crtc && crtc->buffer_id == 0) return crtc->crtc_id;
    }
    return 0;
}

// The mode the CRTC shows where it drives this connector; else the connector's preferred mode.
drmModeModeInfo CurrentMode(int fd, const drmModeConnector& connector, std::uint32_t crtcId) {
    // A CRTC that CrtcFor picked because it was idle does not match the encoder's, so the
    // connector then gets its preferred mode.
    const EncoderPtr encoder(connector.encoder_id ? drmModeGetEncoder(fd, connector.encoder_id) : nullptr);
    if (encoder && encoder->crtc_id == crtcId) {
        const CrtcPtr crtc(drmModeGetCrtc(fd, crtcId));
        if (crtc && crtc->mode_valid) return crtc->mode;
    }
    for (int i = 0; i < connector.count_modes; ++i)
        if (connector.modes[i].type & DRM_MODE_TYPE_PREFERRED) return connector.modes[i];
    return connector.modes[0];
}

}  // namespace

// Numbers run on across the cards: with two connected outputs on card0 and one on card1, number 3
// is card1's. Disconnected connectors take no number.
OutputSearch FindOutput(int number, DrmOutput& output, int& count, std::string& error) {
    count = 0;
    const std::vector<std::string> paths = CardPaths();
    std::string unopened;  // the first card that could not be opened, and why
    for (const std::string& path : paths) {
        DrmCard card;
        card.path = path;
        card.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (card.fd < 0) {
            // An unopened card is passed over and its outputs go uncounted; the reason is told
            // only if no connected output turns up on the other cards.
            if (unopened.empty()) unopened = "cannot open " + path + ": " + Reason(errno);
            continue;
        }
        const ResourcesPtr resources(drmModeGetResources(card.fd));
        if (!resources) continue;  // a card without mode setting
        for (int i = 0; i < resources->count_connectors; ++i) {
            const ConnectorPtr connector(drmModeGetConnector(card.fd, resources->connectors[i]));
            // The order of the tests matters: count goes up only for a connected output, and ends
            // as the total when number is beyond it.
            if (!connector || !Connected(*connector) || ++count != number) continue;
            output.connectorId = connector->connector_id;
            const char* type = drmModeGetConnectorTypeName(connector->connector_type);
            output.connectorName = std::string(type ? type : "Unknown") + "-" +
                                   std::to_string(connector->connector_type_id);
            output.crtcId = CrtcFor(card.fd, *resources, *connector);
            if (!output.crtcId) {
                error = "no CRTC of " + path + " is free to drive output " + std::to_string(number);
                return OutputSearch::Failed;
            }
            output.mode = CurrentMode(card.fd, *connector, output.crtcId);
            output.card.path = path;
            // Hands the descriptor to the caller; on the other ways out of this pass, card closes
            // it.
            std::swap(output.card.fd, card.fd);
            return OutputSearch::Found;
        }
    }
    // error stays unset here: the caller words this case from count.
    if (count > 0) return OutputSearch::TooFew;
    if (!unopened.empty())
        error = unopened;
    else if (paths.empty())
        error = std::string("no graphics card in ") + kDriFolder + " (no driver with kernel mode setting)";
    else
        error = "no output of " + paths.front() + (paths.size() > 1 ? " or the other cards" : "") + " is connected";
    return OutputSearch::Failed;
}

// Looser than Connected: an unknown state, or a query that failed for a reason other than the
// connector or device being gone, still counts as connected, so a passing fault does not end the
// pattern.
bool OutputConnected(const DrmOutput& output) {
    const ConnectorPtr connector(drmModeGetConnector(output.card.fd, output.connectorId));
    if (!connector) return errno != ENOENT && errno != ENODEV;
    return connector->connection != DRM_MODE_DISCONNECTED;
}

// Gives up first and clears the pointer after, so a signal between the two merely repeats the
// call.
DrmMaster::~DrmMaster() {
    if (fd < 0) return;
    GiveUp(*this);
    g_master = nullptr;
}

bool BecomeMaster(const DrmCard& card, DrmMaster& master, std::string& error) {
    master.fd = card.fd;  // marked to be given up before it is taken: a signal may come between the two
    g_master = &master;
    // Opening a card that has no master already makes the opener its master, so that is asked
    // before trying to take it.
    if (drmIsMaster(card.fd) || drmSetMaster(card.fd) == 0) return true;
    // Unmarked again, so that neither the destructor nor a signal drops what was never taken.
    g_master = nullptr;
    master.fd = -1;
    error = "cannot drive " + card.path + ": another program shows on it (" + Reason(errno) + ")";
    return false;
}

// Copes with a frame made only in part, undoing each step that succeeded, last first. Removing a
// frame buffer that is on screen turns its CRTC off, so the ShownFrame must go before this.
DumbFrame::~DumbFrame() {
    if (pixels) munmap(pixels, size);
    if (fbId) drmModeRmFB(fd, fbId);
    if (handle) drmModeDestroyDumbBuffer(fd, handle);
}

bool MakeDumbFrame(const DrmOutput& output, DumbFrame& frame, std::string& error) {
    const int fd = output.card.fd;
    frame.fd = fd;
    frame.width = output.mode.hdisplay;
    frame.height = output.mode.vdisplay;
    const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
    std::uint32_t pitch = 0;
    std::uint64_t bytes = 0, offset = 0;
    if (drmModeCreateDumbBuffer(fd, frame.width, frame.height, 32, 0, &frame.handle, &pitch, &bytes) != 0) {
        frame.handle = 0;
        error = "cannot make a " + size + " frame buffer on " + output.card.path + ": " + Reason(errno);
        return false;
    }
    // Depth 24 in 32 bits a pixel is the XRGB layout that PaintFrame paints.
    if (drmModeAddFB(fd, frame.width, frame.height, 24, 32, pitch, frame.handle, &frame.fbId) != 0) {
        frame.fbId = 0;
        error = "cannot make a " + size + " frame buffer on " + output.card.path + ": " + Reason(errno);
        return false;
    }
    // A 32-bit program cannot map more than its address space holds.
    const auto length = static_cast<std::size_t>(bytes);
    void* mapped = MAP_FAILED;
    // Setting errno lets the size check share the message below with the two calls that can fail.
    if (length != bytes)
        errno = ENOMEM;
    else if (drmModeMapDumbBuffer(fd, frame.handle, &offset) == 0)
        mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        error = "cannot map the frame buffer of " + output.card.path + ": " + Reason(errno);
        return false;
    }
    frame.pixels = static_cast<std::uint32_t*>(mapped);
    frame.size = length;
    // The pitch is in bytes and may include padding, the stride in pixels: a pitch of 5504 for a
    // width of 1366 gives 1376.
    frame.stride = pitch / 4;
    return true;
}

// Needs the card still open and still mastered, so it must be destroyed before the DrmMaster and
// the DrmCard.
ShownFrame::~ShownFrame() {
    if (fd < 0) return;
    SetBack(*this);
    g_shown = nullptr;
}

bool ShowDumbFrame(const DrmOutput& output, const DumbFrame& frame, ShownFrame& shown, std::string& error) {
    const int fd = output.card.fd;
    drmModeCrtc* const saved = drmModeGetCrtc(fd, output.crtcId);
    if (!saved) {
        error = "cannot read the CRTC of " + output.card.path + ": " + Reason(errno);
        return false;
    }
    // The CRTC as it was: its frame buffer and mode on this connector, or off where it showed nothing.
    shown.connectorId = output.connectorId;
    drm_mode_crtc& back = shown.saved;
    back.crtc_id = saved->crtc_id;
    if (saved->mode_valid) {
        // The kernel's and libdrm's mode structs are separate types with one layout, hence the
        // memcpy.
        static_assert(sizeof back.mode == sizeof saved->mode);
        // Points into shown itself, so the request stays valid for a signal handler as long as
        // shown lives and is not moved.
        back.set_connectors_ptr = reinterpret_cast<std::uintptr_t>(&shown.connectorId);
        back.count_connectors = 1;
        back.fb_id = saved->buffer_id;
        back.x = saved->x;
        back.y = saved->y;
        back.mode_valid = 1;
        std::memcpy(&back.mode, &saved->mode, sizeof back.mode);
    }
    drmModeFreeCrtc(saved);
    shown.fd = fd;  // marked to be set back before it is changed: a signal may come between the two
    g_shown = &shown;
    std::uint32_t connector = output.connectorId;
    drmModeModeInfo mode = output.mode;
    // On failure shown stays marked, so its destructor still sets the old state back.
    if (drmModeSetCrtc(fd, output.crtcId, frame.fbId, 0, 0, &connector, 1, &mode) == 0) return true;
    error = "cannot show the pattern on " + output.card.path + " at " + std::to_string(frame.width) + "x" +
            std::to_string(frame.height) + ": " + Reason(errno);
    return false;
}

// The CRTC goes first, because setting it needs the master rights that GiveUp drops; the
// destructors in ShowOnOutput run in the same order. A null pointer means nothing is held, or its
// owner has already put it back.
void PutBackTakenCard() {
    if (const ShownFrame* shown = g_shown) SetBack(*shown);
    if (const DrmMaster* master = g_master) GiveUp(*master);
}
