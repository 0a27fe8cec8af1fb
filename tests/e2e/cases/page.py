"""What the layer does inside the page: links, navigation, served files."""
from harness import case, check, wait_until


@case
def external_links_go_to_the_opener_and_navigation_stays_home(app):
    app.script("splash", """
        for (const [id, href, target] of [['blank', 'https://example.com/a', '_blank'],
                                          ['same', 'https://example.com/b', ''],
                                          ['file', 'file:///etc/passwd', '_blank']]) {
          const a = document.createElement('a');
          a.id = id; a.href = href; a.target = target; a.textContent = id;
          document.body.appendChild(a);
        }
    """)
    app.script("splash", "document.getElementById('blank').click()")
    wait_until(lambda: app.opened(), 5, what="the opener")
    check(app.opened() == [{"open_url": "https://example.com/a"}], f"opened: {app.opened()}")

    # A script's navigation away from our scheme is refused, and opens nothing.
    app.script("splash", "document.getElementById('same').click()")
    app.script("splash", "document.getElementById('file').click()")
    app.script("splash", "location.href = 'https://example.com/c'")
    check(app.script("splash", "return location.href") == "ledgerloom://localhost/splash.html", "the page left")
    check(app.opened() == [{"open_url": "https://example.com/a"}], f"opened: {app.opened()}")


@case
def pages_are_served_with_types_and_policy(app):
    result = app.async_script("main", """
        Promise.all(['/splash.svg', '/no/such/page', '/'].map((p) => fetch(p).then(async (r) => [
            p, r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'),
            (await r.text()).slice(0, 15)])))
          .then(done, (e) => done(String(e)));
    """)
    csp = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; object-src 'none'"
    check(isinstance(result, list), f"fetch failed: {result}")
    svg, missing, root = result
    check(svg[1:4] == [200, "image/svg+xml", csp], f"splash.svg: {svg}")
    check(missing[1:3] == [200, "text/html"] and missing[4].lower().startswith("<!doctype html"), f"fallback: {missing}")
    check(root[2] == "text/html", f"root: {root}")
    # Scripts of the page load as modules only with a script type.
    scripts = app.script("main", "return Array.from(document.scripts).map((s) => s.src).filter(Boolean)")
    for src in scripts:
        kind = app.async_script("main", "fetch(arguments[0]).then((r) => done(r.headers.get('content-type')))", src)
        check(kind == "text/javascript", f"{src} served as {kind}")
    check(app.script("splash", "const i = document.querySelector('img'); return i && i.complete && i.naturalWidth > 0"),
          "the splash picture did not load")
