"""The page as the build embeds it and the tray application serves it:
index.html with the build's built-in server URL and version written in, and
the content security policy with the hash of app.js."""

import base64
import hashlib
import html
import os
import re

SOURCE_DIR = os.environ.get("TAVRO_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
UI_DIR = os.path.join(SOURCE_DIR, "ui")
BUILD_DIR = os.environ.get("TAVRO_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
# Screenshots of the page, for a look by eye.
SHOT_DIR = os.path.join(BUILD_DIR, "page-shots")

BASE_POLICY = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:"


def script_hash(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


DEFAULT_URL_MARKER = b"@TAVRO_DEFAULT_SERVER_URL@"
VERSION_MARKER = b"@TAVRO_VERSION@"


def default_server_url():
    """The built-in server URL of the build, which the build writes into the page."""
    url = os.environ.get("TAVRO_DEFAULT_SERVER_URL")
    if url:
        return url
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("TAVRO_DEFAULT_SERVER_URL:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    raise RuntimeError("no TAVRO_DEFAULT_SERVER_URL and no configured build in " + BUILD_DIR)


def version():
    """The program's version, project()'s in the top CMakeLists.txt, which the
    build writes into the page."""
    if os.environ.get("TAVRO_VERSION"):
        return os.environ["TAVRO_VERSION"]
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        found = re.search(r"^project\(\S+ VERSION (\S+)", f.read(), re.MULTILINE)
    if not found:
        raise RuntimeError("no TAVRO_VERSION and no project() version in " + SOURCE_DIR)
    return found.group(1)


def page_html():
    """index.html as the build embeds it."""
    with open(os.path.join(UI_DIR, "index.html"), "rb") as f:
        return (f.read().replace(DEFAULT_URL_MARKER, html.escape(default_server_url()).encode())
                .replace(VERSION_MARKER, html.escape(version()).encode()))


def page_policy():
    """The policy as the shell serves it: the app.js hash beside 'self', and
    the shell's own closing directives."""
    with open(os.path.join(UI_DIR, "app.js"), "rb") as f:
        digest = script_hash(f.read())
    policy = BASE_POLICY.replace("script-src 'self'", "script-src 'self' " + digest)
    return policy + "; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"
