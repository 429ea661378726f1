"""Debian's headless chromium, driven by Selenium through Debian's chromedriver.

The `chromium` fixture gives a Selenium WebDriver (get, find_element(s), execute_script,
save_screenshot, ...); `wait_for` waits for an element the way a user would see it."""
from __future__ import annotations

from pathlib import Path

import pytest
from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.webdriver import WebDriver
from selenium.webdriver.remote.webelement import WebElement
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def start_chromium(profile: Path) -> WebDriver:
    """A headless chromium with a profile folder of its own; quit() it when done."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--window-size=1000,700"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(60)
    driver.set_script_timeout(30)
    return driver


def wait_for(driver: WebDriver, css: str, timeout: float = 20.0, text: str | None = None) -> WebElement:
    """The first element matching `css` once it is shown (and, given `text`, shows exactly that)."""
    def shown(d: WebDriver):
        try:
            found = d.find_elements(By.CSS_SELECTOR, css)
            if found and found[0].is_displayed() and (text is None or found[0].text == text):
                return found[0]
        except StaleElementReferenceException:
            pass  # the page replaced it in between: look again
        return False

    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.2).until(shown)
    except TimeoutException:
        raise AssertionError(f"{css} {'with ' + repr(text) if text else ''} did not appear") from None


@pytest.fixture
def chromium(tmp_path):
    driver = start_chromium(tmp_path / "chromium-profile")
    yield driver
    driver.quit()
