/* A weston module for the Wayland test: a line written to the FIFO named by
 * TARVOLIN_WESTON_CLOSE makes the compositor ask toplevel windows to close
 * (xdg_toplevel.close), as its close button or a desktop's task switcher
 * would: "all" asks each one on the screen, "bottom" only the lowest one in
 * the stack (a program's main window under its box). A headless weston has
 * no input devices, so a test has no other way to make the compositor send
 * that request. Loaded with weston --modules=<path of this module>.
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
};

static int close_toplevels(int fd, uint32_t mask, void *data)
{
	struct closer *closer = data;
	struct weston_desktop_surface *bottom = NULL;
	struct weston_view *view;
	char request[64] = "", rest[64];
	ssize_t got;

	(void)mask;
	/* Whatever was written since the last wake-up is one request. */
	got = read(fd, request, sizeof request - 1);
	while (read(fd, rest, sizeof rest) > 0)
		;
	if (got <= 0)
		return 0;
	/* The view list runs from the top of the stack down. */
	wl_list_for_each(view, &closer->compositor->view_list, link) {
		struct weston_desktop_surface *toplevel =
			weston_surface_get_desktop_surface(view->surface);
		if (!toplevel)
			continue;
		if (strncmp(request, "bottom", 6) == 0)
			bottom = toplevel;
		else
			weston_desktop_surface_close(toplevel);
	}
	if (bottom)
		weston_desktop_surface_close(bottom);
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
	return 0;
}
