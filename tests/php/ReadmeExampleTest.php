<?php
// README's PHP example run as it stands under php-cgi, its paths and URL pointed at a scratch
// folder and a local server: a download with the folder's tree and the URL's file, and the
// catch that shows the failure when the URL cannot be reached.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use RuntimeException;

final class ReadmeExampleTest extends TestCase
{
    private const FOLDER = '/srv/files';
    private const URL = 'https://example.com/price-list.pdf';

    private static string $dir;
    private static BuiltInServer $web;

    public static function setUpBeforeClass(): void
    {
        self::$dir = Env::scratchDir();
        mkdir(self::$dir . '/files/reports/2026', 0777, true);
        file_put_contents(self::$dir . '/files/reports/summary.txt', "summary\n");
        file_put_contents(self::$dir . '/files/reports/2026/q1.csv', "month,total\n1,10\n");
        file_put_contents(self::$dir . '/files/outside.txt', "not in the folder\n");
        mkdir(self::$dir . '/web');
        file_put_contents(self::$dir . '/web/price-list.pdf', "%PDF-1.4 a price list\n");
        self::$web = BuiltInServer::folder(self::$dir . '/web');
    }

    public static function tearDownAfterClass(): void
    {
        self::$web->stop();
    }

    // The example as README shows it, with its folder and URL replaced; written as a page.
    private static function page(string $url): string
    {
        $readme = file_get_contents(Env::sourceDir() . '/README.md');
        if (!preg_match('~```php\n(.*?)```~s', $readme, $m)) {
            throw new RuntimeException('README.md has no PHP example');
        }
        foreach ([self::FOLDER, self::URL] as $text) {
            if (!str_contains($m[1], $text)) {
                throw new RuntimeException("README's example no longer mentions $text");
            }
        }
        $page = self::$dir . '/example-' . bin2hex(random_bytes(4)) . '.php';
        file_put_contents($page, strtr($m[1], [self::FOLDER => self::$dir . '/files',
                                               self::URL => $url]));
        return $page;
    }

    public function testTheExampleIsTenLinesAfterItsOpeningTag(): void
    {
        $lines = explode("\n", trim(file_get_contents(self::page(self::URL))));
        $this->assertSame('<?php', $lines[0]);
        $this->assertCount(10, array_slice($lines, 1));
    }

    public function testTheExampleStreamsTheFoldersTreeAndTheUrlsFile(): void
    {
        $response = Cgi::request(self::page(self::$web->url('price-list.pdf')));

        $this->assertSame('application/x-zip-compressed', $response->header('Content-Type'));
        $this->assertSame('inline; filename="reports.zip"',
                          $response->header('Content-Disposition'));
        $this->assertSame((string) strlen($response->body), $response->header('Content-Length'));
        $this->assertEqualsCanonicalizing(
            ['reports/summary.txt', 'reports/2026/q1.csv', 'price-list.pdf'],
            archiveNames($response->body));
    }

    public function testTheExampleShowsTheMessageAndSourceOfAFailure(): void
    {
        $closed = 'http://127.0.0.1:' . BuiltInServer::freePort() . '/price-list.pdf';
        $response = Cgi::request(self::page($closed));

        $this->assertNull($response->header('Content-Disposition'));
        $this->assertMatchesRegularExpression('~^.+ \(Vorlanth\.MakeZip\)$~', $response->body);
        $this->assertStringNotContainsString('PK', $response->body);
    }
}
