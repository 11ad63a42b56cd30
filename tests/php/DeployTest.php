<?php
// The production shape once: nginx and php-fpm started from examples/deploy on 127.0.0.1,
// serving the demo; a download is checked as the built-in server's are.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use RuntimeException;

final class DeployTest extends TestCase
{
    private static string $rundir;
    private static int $port;

    public static function setUpBeforeClass(): void
    {
        $serve = Env::sourceDir() . '/examples/deploy/serve';
        self::$rundir = Env::scratchDir();
        for ($attempt = 0; $attempt < 5; ++$attempt) {
            self::$port = BuiltInServer::freePort();
            [$status, $out, $err] = run([$serve, 'start', self::$rundir, (string) self::$port],
                                        null, ['VORLANTH_EXTENSION' => Env::extension()] + getenv());
            if ($status === 0) {
                return;
            }
        }
        throw new RuntimeException("nginx and php-fpm did not start: $out $err");
    }

    public static function tearDownAfterClass(): void
    {
        run([Env::sourceDir() . '/examples/deploy/serve', 'stop', self::$rundir]);
    }

    private static function url(string $path): string
    {
        return 'http://127.0.0.1:' . self::$port . "/$path";
    }

    public function testTheListingAndADownloadComeThroughNginxAndPhpFpm(): void
    {
        $listing = fetch(self::url(''));
        $this->assertSame(200, $listing->status);
        $this->assertStringContainsString('value="downloads/measurements.csv"', $listing->body);
        $this->assertMatchesRegularExpression('~^nginx~', (string) $listing->header('Server'));

        $response = fetch(self::url('download.php'), ['--data', 'files[]=docs/readme.txt'
            . '&files[]=downloads/measurements.csv']);

        $this->assertSame(200, $response->status);
        $this->assertSame('attachment; filename="samples.zip"',
                          $response->header('Content-Disposition'));
        $this->assertSame((string) strlen($response->body), $response->header('Content-Length'));
        $this->assertSame(['docs/readme.txt', 'downloads/measurements.csv'],
                          archiveNames($response->body));
    }

    public function testTheSharedIncludeIsNotServed(): void
    {
        $this->assertSame(404, fetch(self::url('inc/demo.php'))->status);
    }

    public function testNothingLeakedInAnyWorker(): void
    {
        $this->assertStringNotContainsString('outlived the request',
            (string) file_get_contents(self::$rundir . '/php-fpm.log'));
    }
}
