/* A weston module for the Wayland test: a line written to the FIFO named by
 * TARVOLIN_WESTON_CLOSE makes the compositor ask toplevel windows to close
 * (xdg_toplevel.close), as its close button or a desktop's task switcher
 * would: "all" asks every one, "first" only the one made first (a program's
 * main window, not the box it shows later). A headless weston has no input
 * devices, so a test has no other way to make the compositor send that
 * request. Loaded with weston --modules=<path of this module>.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>

struct closer {
	struct weston_compositor *compositor;
	int fd;
	struct wl_listener surface_created;
	struct wl_list surfaces; /* struct known_surface::link, oldest first */
};

struct known_surface {
	struct wl_list link;
	struct weston_surface *surface;
	struct wl_listener destroyed;
};

static void forget_surface(struct wl_listener *listener, void *data)
{
	struct known_surface *known = wl_container_of(listener, known, destroyed);

	(void)data;
	wl_list_remove(&known->link);
	wl_list_remove(&known->destroyed.link);
	free(known);
}

static void note_surface(struct wl_listener *listener, void *data)
{
	struct closer *closer = wl_container_of(listener, closer, surface_created);
	struct known_surface *known = calloc(1, sizeof *known);

	if (!known)
		return;
	known->surface = data;
	known->destroyed.notify = forget_surface;
	wl_signal_add(&known->surface->destroy_signal, &known->destroyed);
	wl_list_insert(closer->surfaces.prev, &known->link);
}

static int close_toplevels(int fd, uint32_t mask, void *data)
{
	struct closer *closer = data;
	struct known_surface *known;
	char request[64] = "", rest[64];
	ssize_t got;

	(void)mask;
	/* Whatever was written since the last wake-up is one request. */
	got = read(fd, request, sizeof request - 1);
	while (read(fd, rest, sizeof rest) > 0)
		;
	if (got <= 0)
		return 0;
	wl_list_for_each(known, &closer->surfaces, link) {
		struct weston_desktop_surface *toplevel =
			weston_surface_get_desktop_surface(known->surface);
		if (!toplevel)
			continue;
		weston_desktop_surface_close(toplevel);
		if (strncmp(request, "first", 5) == 0)
			break;
	}
	return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("TARVOLIN_WESTON_CLOSE");
	struct closer *closer;

	(void)argc;
	(void)argv;
	if (!path)
		return -1;
	closer = calloc(1, sizeof *closer);
	if (!closer)
		return -1;
	closer->compositor = compositor;
	wl_list_init(&closer->surfaces);
	/* Open for writing too, so that the FIFO never reads as ended. */
	closer->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (closer->fd < 0) {
		free(closer);
		return -1;
	}
	if (!wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), closer->fd,
				  WL_EVENT_READABLE, close_toplevels, closer)) {
		close(closer->fd);
		free(closer);
		return -1;
	}
	closer->surface_created.notify = note_surface;
	wl_signal_add(&compositor->create_surface_signal, &closer->surface_created);
	return 0;
}
