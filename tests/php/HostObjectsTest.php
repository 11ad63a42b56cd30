<?php
// Server.MapPath and Request.ServerVariables as MakeZip's members see them under php-cgi, the
// built-in server and the command line.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use Vorlanth\AutomationException;

use function Vorlanth\CreateObject;

final class HostObjectsTest extends TestCase
{
    private const PAGE = __DIR__ . '/pages/hostvars.php';

    public function testUnderPhpCgiTheScriptsFolderAndNameComeFromTheRequest(): void
    {
        $response = Cgi::request(self::PAGE);

        $this->assertSame(__DIR__ . "/pages/\nhostvars.php\n", $response->body);
    }

    public function testAPathTranslatedTheServerSetsIsTheOneRead(): void
    {
        $response = Cgi::request(self::PAGE, '', [], ['PATH_TRANSLATED' => '/srv/www/get.php']);

        $this->assertSame(__DIR__ . "/pages/\nget.php\n", $response->body);
    }

    public function testUnderTheBuiltInServerTheSameHolds(): void
    {
        $server = BuiltInServer::folder(__DIR__ . '/pages');

        $response = fetch($server->url('hostvars.php'));

        $this->assertSame(__DIR__ . "/pages/\nhostvars.php\n", $response->body);
    }

    public function testTheCommandLineHasNoServerObject(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        try {
            $zip->CurrentDir;
            $this->fail('CurrentDir worked without a web request');
        } catch (AutomationException $e) {
            $this->assertSame('No Server object: this call needs a web request', $e->getMessage());
            $this->assertSame('Vorlanth.MakeZip', $e->getSource());
        }
        $this->assertSame('a.zip', $zip->GetFileName('/srv/www/a.zip'));
    }
}
